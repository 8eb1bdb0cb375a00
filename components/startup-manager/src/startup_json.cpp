// JSON forms of the startup entries and of an approval backup, and the
// journalled toggle behind `startup_set`.
#include <fmt/format.h>

#include "aw/common/json_text.hpp"
#include "aw/startup/startup.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::startup {

namespace {

constexpr std::string_view kBackupStruct = "struct ApprovedBackup";

// How the JSON reader names a value it did not expect.
std::string unexpected_text(const ordered_json& v) { return unexpected_json_value(v); }

std::expected<std::string, std::string> read_id(const ordered_json& v) {
    if (!v.is_string()) return std::unexpected(fmt::format("invalid type: {}, expected a string", unexpected_text(v)));
    return v.get<std::string>();
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> read_value(const ordered_json& v) {
    if (v.is_null()) return std::optional<std::vector<std::uint8_t>>{};
    if (!v.is_array()) return std::unexpected(fmt::format("invalid type: {}, expected a sequence", unexpected_text(v)));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(v.size());
    for (const auto& b : v) {
        if (b.is_number_integer()) {  // signed or unsigned
            if (!b.is_number_unsigned() && b.get<std::int64_t>() < 0)
                return std::unexpected(fmt::format("invalid value: integer `{}`, expected u8", b.get<std::int64_t>()));
            const auto n = b.get<std::uint64_t>();
            if (n > 255) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u8", n));
            bytes.push_back(static_cast<std::uint8_t>(n));
            continue;
        }
        return std::unexpected(fmt::format("invalid type: {}, expected u8", unexpected_text(b)));
    }
    return std::optional<std::vector<std::uint8_t>>(std::move(bytes));
}

}  // namespace

ordered_json startup_entry_json(const StartupEntry& e) {
    auto opt = [](const std::optional<std::string>& s) { return s ? ordered_json(*s) : ordered_json(nullptr); };
    ordered_json j = ordered_json::object();
    j["id"] = e.id;
    j["name"] = e.name;
    j["source"] = source_facts(e.source).json_name;
    j["source_label"] = e.source_label;
    j["command"] = e.command;
    j["exe"] = opt(e.exe);
    j["publisher"] = opt(e.publisher);
    j["description"] = opt(e.description);
    j["signed"] = e.signed_ ? ordered_json(*e.signed_) : ordered_json(nullptr);
    j["enabled"] = e.enabled;
    j["requires_admin"] = e.requires_admin;
    j["recommendation"] = e.recommendation;
    j["impact"] = e.impact;
    return j;
}

ordered_json startup_entry_list_json(const std::vector<StartupEntry>& entries) {
    ordered_json out = ordered_json::array();
    for (const auto& e : entries) out.push_back(startup_entry_json(e));
    return out;
}

json approved_backup_json(const ApprovedBackup& b) {
    json j = json::object();
    j["id"] = b.id;
    j["value"] = b.value ? json(*b.value) : json(nullptr);
    return j;
}

std::expected<ApprovedBackup, std::string> approved_backup_from_json(const ordered_json& v) {
    ApprovedBackup out;
    if (v.is_object()) {
        bool have_id = false;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (it.key() == "id") {
                auto id = read_id(it.value());
                if (!id) return std::unexpected(std::move(id.error()));
                out.id = std::move(*id);
                have_id = true;
            } else if (it.key() == "value") {
                auto value = read_value(it.value());
                if (!value) return std::unexpected(std::move(value.error()));
                out.value = std::move(*value);
            }
        }
        if (!have_id) return std::unexpected(std::string("missing field `id`"));
        return out;
    }
    if (v.is_array()) {
        if (v.size() != 2)
            return std::unexpected(fmt::format("invalid length {}, expected {} with 2 elements", v.size(), kBackupStruct));
        auto id = read_id(v[0]);
        if (!id) return std::unexpected(std::move(id.error()));
        auto value = read_value(v[1]);
        if (!value) return std::unexpected(std::move(value.error()));
        out.id = std::move(*id);
        out.value = std::move(*value);
        return out;
    }
    return std::unexpected(fmt::format("invalid type: {}, expected {}", unexpected_text(v), kBackupStruct));
}

Result<store::OperationRecord> startup_set_operation(store::SnapshotStore& store, const StartupContext& ctx,
                                                     std::string_view id, bool enabled) {
    auto entry = find_startup_entry(ctx, id);
    if (!entry) return fail(std::move(entry.error()));

    store::OperationSpec intent;
    intent.category = "startup";
    intent.description = fmt::format("{} {} na inicialização", enabled ? "Habilitar" : "Desabilitar", entry->name);
    intent.before = ordered_json::object();
    intent.before["id"] = entry->id;
    intent.risk = store::Risk::Low;
    intent.requires_admin = entry->requires_admin;
    intent.reversible = true;
    auto pending = store.record_planned_operation(intent);

    auto backup = set_startup_enabled(ctx, id, enabled);
    if (!backup) {
        store::SnapshotStore::finish_operation(std::move(pending), store::OperationStatus::Failed, nullptr,
                                               backup.error().display());
        return fail(std::move(backup.error()));
    }
    // The state before now holds exactly what the rollback writes back.
    try {
        pending.record.before = ordered_json(approved_backup_json(*backup));
    } catch (const std::exception&) {
        pending.record.before = nullptr;
    }
    ordered_json after = ordered_json::object();
    after["enabled"] = enabled;
    return store::SnapshotStore::finish_operation(std::move(pending), store::OperationStatus::Succeeded,
                                                  std::move(after), std::nullopt);
}

}  // namespace aw::startup
