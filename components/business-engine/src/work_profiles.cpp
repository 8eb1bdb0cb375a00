/*
 * Holds the built-in work profiles, each a list of process names to keep, a list to close and an
 * optional power scheme GUID, and moves profile lists between these structs, JSON and the store's
 * work-profiles document. Reads parse the whole list and fail on its first bad entry; an absent
 * document falls back to the built-ins. save_work_profile normalizes and checks one profile, then
 * replaces the stored entry with its id inside update_document, so it edits profiles but never
 * adds one.
 */
#include "aw/business/work_profiles.hpp"

#include <fmt/format.h>

#include "aw/common/json_read.hpp"
#include "aw/common/log.hpp"
#include "aw/common/unicode.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::business {

namespace {

constexpr std::string_view kProfileStruct = "struct WorkProfile";

// Game launcher executables closed by every built-in profile, lower-case because process names are
// lower-cased before matching; the function-local static is built once on first use.
const std::vector<std::string>& launchers() {
    static const std::vector<std::string> list = {
        "steam.exe",          "steamwebhelper.exe", "epicgameslauncher.exe", "battle.net.exe",
        "riotclientservices.exe", "eadesktop.exe", "ubisoftconnect.exe",    "galaxyclient.exe",
    };
    return list;
}

// Launchers first, then the extras: launchers_and({"spotify.exe"}) gives nine names with
// spotify.exe last.
std::vector<std::string> launchers_and(std::initializer_list<std::string> more) {
    std::vector<std::string> out = launchers();
    out.insert(out.end(), more);
    return out;
}

// Null reads as no power scheme, a string as is with no GUID check, and any other type gives
// read_string's error.
ReadResult<std::optional<std::string>> read_power(const aw::json& v) {
    if (v.is_null()) return std::optional<std::string>{};
    auto s = read_string(v);
    if (!s) return std::unexpected(std::move(s.error()));
    return std::optional<std::string>(std::move(*s));
}

}  // namespace

// Rebuilt on each call in a fixed order: office, dev, meetings, performance, battery. It is the
// fallback for an absent document and what both resets write.
std::vector<WorkProfile> builtin_work_profiles() {
    std::vector<WorkProfile> out;
    out.push_back({"office", "Escritório", "Fecha launchers de jogos; preserva apps de produtividade e comunicação.",
                   {"outlook.exe", "winword.exe", "excel.exe", "powerpnt.exe", "ms-teams.exe", "teams.exe",
                    "onedrive.exe"},
                   launchers(),
                   "381B4222-F694-41F0-9685-FF5BB260DF2E"});
    out.push_back({"dev", "Desenvolvimento", "Preserva IDEs, containers, VMs, bancos de dados e ferramentas de build.",
                   {"code.exe", "devenv.exe", "idea64.exe", "rider64.exe", "pycharm64.exe", "webstorm64.exe",
                    "studio64.exe", "docker desktop.exe", "com.docker.backend.exe", "vmmem", "vmmemwsl", "wsl.exe",
                    "wslservice.exe", "node.exe", "cargo.exe", "rustc.exe", "java.exe", "dotnet.exe", "postgres.exe",
                    "mysqld.exe", "mongod.exe", "redis-server.exe", "vmware.exe", "virtualboxvm.exe",
                    "windowsterminal.exe"},
                   launchers_and({"spotify.exe"}),
                   std::nullopt});
    out.push_back({"meetings", "Reuniões", "Libera CPU e rede para chamadas: fecha launchers e sincronizadores de jogos.",
                   {"ms-teams.exe", "teams.exe", "zoom.exe", "slack.exe", "webexmta.exe", "ciscocollabhost.exe",
                    "msedge.exe", "chrome.exe"},
                   launchers(),
                   std::nullopt});
    out.push_back({"performance", "Alto desempenho",
                   "Ativa o plano de alto desempenho (quando existir) e fecha launchers.", {}, launchers(),
                   "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C"});
    out.push_back({"battery", "Economia de energia",
                   "Ativa a economia de energia (quando existir) e fecha launchers.", {},
                   launchers_and({"spotify.exe"}), "A1841308-3541-4FAB-BC81-F71556F20B4A"});
    return out;
}

// Keys follow the order of kFields, and an absent power scheme is written as null, which
// read_power reads back as nullopt.
aw::ordered_json work_profile_json(const WorkProfile& p) {
    aw::ordered_json j = aw::ordered_json::object();
    j["id"] = p.id;
    j["name"] = p.name;
    j["description"] = p.description;
    j["preserve"] = p.preserve;
    j["close"] = p.close;
    j["power"] = p.power ? aw::ordered_json(*p.power) : aw::ordered_json(nullptr);
    return j;
}

aw::ordered_json work_profile_list_json(const std::vector<WorkProfile>& profiles) {
    aw::ordered_json out = aw::ordered_json::array();
    for (const auto& p : profiles) out.push_back(work_profile_json(p));
    return out;
}

// The callback's index is the field's position in kFields, so the cases must keep that order; the
// default branch is index 5, power, the only optional field.
ReadResult<WorkProfile> work_profile_from_json(const aw::json& value) {
    static constexpr StructField kFields[] = {{"id"},    {"name"}, {"description"},
                                              {"preserve"}, {"close"}, {"power", FieldPresence::optional}};
    static constexpr StructShape kShape{kProfileStruct, kFields, ObjectOrder::missing_first};
    WorkProfile p;
    auto error = read_struct(value, kShape, [&](std::size_t i, const aw::json& field) {
        switch (i) {
            case 0: return take_read(read_string(field), p.id);
            case 1: return take_read(read_string(field), p.name);
            case 2: return take_read(read_string(field), p.description);
            case 3: return take_read(read_string_list(field), p.preserve);
            case 4: return take_read(read_string_list(field), p.close);
            default: return take_read(read_power(field), p.power);
        }
    });
    // read_struct returns its first problem, and the partly filled profile is then dropped.
    if (error) return std::unexpected(std::move(*error));
    return p;
}

// One bad element fails the whole call, so a caller never gets part of a list.
ReadResult<std::vector<WorkProfile>> work_profile_list_from_json(const aw::json& value) {
    if (!value.is_array()) return std::unexpected(invalid_json_type(value, "a sequence"));
    std::vector<WorkProfile> out;
    out.reserve(value.size());
    for (const auto& e : value) {
        auto p = work_profile_from_json(e);
        if (!p) return std::unexpected(std::move(p.error()));
        out.push_back(std::move(*p));
    }
    return out;
}

// Names are trimmed and lower-cased, then dropped if empty or longer than kMaxProcessNameBytes;
// the loop stops once kMaxProcessNames are kept, so dropped ones take no slot, and duplicates
// stay. {"  Chrome.EXE ", " "} gives {"chrome.exe"}.
std::vector<std::string> normalize_process_list(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& raw : names) {
        if (out.size() >= kMaxProcessNames) break;
        std::string name = aw::unicode_lower(trim_unicode_space(raw));
        if (name.empty() || name.size() > kMaxProcessNameBytes) continue;
        out.push_back(std::move(name));
    }
    return out;
}

// Checks only the length and the character set, not where hyphens stand: any 36 characters of hex
// digits in either case and '-' pass, 36 hyphens included.
bool is_power_guid_text(std::string_view text) {
    if (text.size() != 36) return false;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '-') return false;
    }
    return true;
}

CoreError profile_not_found(std::string_view id) { return CoreError::not_found(fmt::format("perfil {}", id)); }

// An unreadable document is passed on as an error; an absent one, seen as an empty optional, gives
// the built-ins.
Result<std::vector<WorkProfile>> read_work_profiles(store::SnapshotStore& store) {
    auto list = store.read_document<std::vector<WorkProfile>>(store::kWorkProfilesDocument, work_profile_list_from_json);
    if (!list) return fail(std::move(list.error()));
    return list->has_value() ? std::move(**list) : builtin_work_profiles();
}

// A read error and an absent document both come back as nullopt, and the error itself is dropped.
std::optional<std::vector<WorkProfile>> load_work_profiles(store::SnapshotStore& store) {
    auto list = store.read_document<std::vector<WorkProfile>>(store::kWorkProfilesDocument, work_profile_list_from_json);
    if (!list) return std::nullopt;
    return std::move(*list);
}

// Unlike read_work_profiles, this also falls back to the built-ins when the stored document cannot
// be read.
std::vector<WorkProfile> work_profiles_or_builtin(store::SnapshotStore& store) {
    auto stored = load_work_profiles(store);
    return stored ? std::move(*stored) : builtin_work_profiles();
}

// Writes through set_setting under kWorkProfilesKey and stores the list as given, without
// normalizing names or checking GUIDs.
Result<void> store_work_profiles(store::SnapshotStore& store, const std::vector<WorkProfile>& profiles) {
    return store.set_setting(kWorkProfilesKey, work_profile_list_json(profiles));
}

// Names are normalized first, and a bad GUID fails before the store is touched.
Result<void> save_work_profile(store::SnapshotStore& store, WorkProfile profile) {
    profile.preserve = normalize_process_list(profile.preserve);
    profile.close = normalize_process_list(profile.close);
    if (profile.power && !is_power_guid_text(*profile.power))
        return fail(CoreError::invalid("GUID de plano de energia inválido"));

    // One writer at a time, over what is stored; a document that is there
    // but cannot be read is left as it is, never replaced by the built-ins
    // (only an absent one starts from them).
    auto written = store.update_document(
        store::kWorkProfilesDocument, work_profile_list_from_json, work_profile_list_json, builtin_work_profiles(),
        [&](std::vector<WorkProfile>& list) -> Result<void> {
            // The profile moves into the first entry with its id and the loop returns at once; an
            // id not in the list fails with not found.
            for (auto& p : list) {
                if (p.id != profile.id) continue;
                p = std::move(profile);
                return {};
            }
            return fail(profile_not_found(profile.id));
        });
    if (!written) return fail(std::move(written.error()));
    return {};
}

// Writes the built-in list with write_document's last flag true and drops what the write returns.
Result<void> reset_work_profiles(store::SnapshotStore& store) {
    auto written = store.write_document(store::kWorkProfilesDocument, work_profile_list_from_json,
                                        work_profile_list_json(builtin_work_profiles()), true);
    if (!written) return fail(std::move(written.error()));
    return {};
}

// The same write with the flag false, passing its optional path back to the caller.
Result<std::optional<std::filesystem::path>> reset_damaged_work_profiles(store::SnapshotStore& store) {
    return store.write_document(store::kWorkProfilesDocument, work_profile_list_from_json,
                                work_profile_list_json(builtin_work_profiles()), false);
}

}  // namespace aw::business
