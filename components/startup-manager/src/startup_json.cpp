// JSON forms of the startup entries and of an approval backup, and the
// journalled toggle behind `startup_set`.
#include <optional>

#include <fmt/format.h>

#include "aw/common/json_read.hpp"
#include "aw/startup/startup.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/store/unrecorded.hpp"

namespace aw::startup {

namespace {

// The struct name given to read_struct as the shape's name.
constexpr std::string_view kBackupStruct = "struct ApprovedBackup";

// Null reads as an absent value. An array must hold integers from 0 to 255; for example [2, 0,
// 256] fails on 256, and strings or floats fail on their type.
ReadResult<std::optional<std::vector<std::uint8_t>>> read_value(const ordered_json& v) {
    if (v.is_null()) return std::optional<std::vector<std::uint8_t>>{};
    if (!v.is_array()) return std::unexpected(invalid_json_type(v, "a sequence"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(v.size());
    for (const auto& b : v) {
        if (b.is_number_integer()) {  // signed or unsigned
            // Negatives are caught as signed numbers first, because reading them as uint64 would
            // wrap to huge values.
            if (!b.is_number_unsigned() && b.get<std::int64_t>() < 0)
                return std::unexpected(fmt::format("invalid value: integer `{}`, expected u8", b.get<std::int64_t>()));
            const auto n = b.get<std::uint64_t>();
            if (n > 255) return std::unexpected(fmt::format("invalid value: integer `{}`, expected u8", n));
            bytes.push_back(static_cast<std::uint8_t>(n));
            continue;
        }
        return std::unexpected(invalid_json_type(b, "u8"));
    }
    return std::optional<std::vector<std::uint8_t>>(std::move(bytes));
}

}  // namespace

// ordered_json keeps the insertion order, so keys appear in this fixed order. Optional fields that
// are unset become null.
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

// Writes the shape that approved_backup_from_json reads: value is a byte array, or null when there
// was none.
json approved_backup_json(const ApprovedBackup& b) {
    json j = json::object();
    j["id"] = b.id;
    j["value"] = b.value ? json(*b.value) : json(nullptr);
    return j;
}

ReadResult<ApprovedBackup> approved_backup_from_json(const ordered_json& v) {
    static constexpr StructField kFields[] = {{"id"}, {"value", FieldPresence::optional}};
    static constexpr StructShape kShape{kBackupStruct, kFields, ObjectOrder::document, ArrayLength::bounded};
    ApprovedBackup out;
    auto error = read_struct(v, kShape, [&](std::size_t i, const ordered_json& field) {
        // The index follows the kFields order: 0 is id and 1 is value. A missing value leaves
        // out.value as nullopt.
        return i == 0 ? take_read(read_string(field), out.id) : take_read(read_value(field), out.value);
    });
    if (error) return std::unexpected(std::move(*error));
    return out;
}

// The entry is looked up here only for the description and the admin flag; set_startup_enabled
// looks it up again. The row is begun inside the hook, so it exists before the registry write.
// pending is set only when begin_operation succeeds.
Result<store::OperationRecord> startup_set_operation(store::SnapshotStore& store, const StartupContext& ctx,
                                                     std::string_view id, bool enabled,
                                                     const std::function<void(std::string_view step)>& step_probe,
                                                     store::Unrecorded* unrecorded) {
    auto entry = find_startup_entry(ctx, id);
    if (!entry) return fail(std::move(entry.error()));

    store::OperationSpec intent;
    intent.category = "startup";
    intent.description = fmt::format("{} {} na inicialização", enabled ? "Habilitar" : "Desabilitar", entry->name);
    // Only the id is set here. It is what a failure row records when the change is refused before
    // the hook runs.
    intent.before = ordered_json::object();
    intent.before["id"] = entry->id;
    intent.risk = store::Risk::Low;
    intent.requires_admin = entry->requires_admin;
    intent.reversible = true;

    // Journal first, then change: the planned row holds the value being
    // replaced, so a kill right after the change still leaves it undoable.
    std::optional<store::PendingOperation> pending;
    auto backup = set_startup_enabled(ctx, id, enabled, [&](const ApprovedBackup& previous) -> Result<void> {
        try {
            intent.before = ordered_json(approved_backup_json(previous));
        } catch (const std::exception& e) {
            return fail(CoreError::db(e.what()));
        }
        auto begun = store.begin_operation(intent);
        if (!begun) return fail(std::move(begun.error()));
        pending = std::move(*begun);
        return {};
    });
    if (!backup) {
        // Refused before the row was written (admin, registry): journal the failure.
        if (!pending) {
            // An error of kind Db is returned without attempting a failure row.
            if (backup.error().kind() == ErrorKind::Db) return fail(std::move(backup.error()));
            auto failed = store.begin_operation(intent);
            if (failed)
                store::SnapshotStore::finish_operation(std::move(*failed), store::OperationStatus::Failed, nullptr,
                                                       backup.error().display());
            return fail(std::move(backup.error()));
        }
        // The row was begun but the write failed, so it is closed as Failed.
        store::SnapshotStore::finish_operation(std::move(*pending), store::OperationStatus::Failed, nullptr,
                                               backup.error().display());
        return fail(std::move(backup.error()));
    }
    // Lets a caller act at the point between the registry change and the outcome write.
    if (step_probe) step_probe("changed");
    ordered_json after = ordered_json::object();
    after["enabled"] = enabled;
    auto [record, written] = store::SnapshotStore::write_outcome(std::move(*pending), store::OperationStatus::Succeeded,
                                                                 std::move(after), std::nullopt);
    // The change already happened even if the outcome row could not be written. The note goes to
    // unrecorded when one is given, and the record is returned either way.
    if (!written && unrecorded)
        unrecorded->note(fmt::format("{} {} na inicialização", entry->name, enabled ? "foi habilitado" : "foi desabilitado"),
                         written.error());
    return std::move(record);
}

}  // namespace aw::startup
