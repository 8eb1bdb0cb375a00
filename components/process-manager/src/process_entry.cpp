/*
 * Turns ProcessEntry rows into the ordered JSON objects sent out and supplies the look-ups that
 * label them. These include class words, a table of known chat, browser, launcher and overlay
 * executables, and the user's list membership. may_be_game_process rules out security, system and
 * service processes and every known program. one_row_per_name collapses rows whose names match
 * regardless of case, preferring a row that has a window.
 */
#include "aw/process/process_entry.hpp"

#include <unordered_map>

#include "aw/common/unicode.hpp"

namespace aw::process {

// The final return covers values outside the enum and maps them to "system".
std::string_view process_class_word(ProcessClass c) noexcept {
    switch (c) {
        case ProcessClass::System: return "system";
        case ProcessClass::Service: return "service";
        case ProcessClass::Security: return "security";
        case ProcessClass::User: return "user";
        case ProcessClass::Own: return "own";
    }
    return "system";
}

namespace {

// An absent optional becomes JSON null, so the key is always present in the object.
template <class T>
ordered_json or_null(const std::optional<T>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

namespace {

// One row of the known-program table: a lower-case executable name and its kind.
struct KnownProgram {
    std::string_view name;  // lower case
    ProgramKind kind;
};

// Names must be stored lower case, because same_ascii_name folds only its first argument.
constexpr KnownProgram kKnownPrograms[] = {
    // chat and voice
    {"discord.exe", ProgramKind::Chat},
    {"discordptb.exe", ProgramKind::Chat},
    {"discordcanary.exe", ProgramKind::Chat},
    {"slack.exe", ProgramKind::Chat},
    {"teams.exe", ProgramKind::Chat},
    {"ms-teams.exe", ProgramKind::Chat},
    {"zoom.exe", ProgramKind::Chat},
    {"skype.exe", ProgramKind::Chat},
    {"telegram.exe", ProgramKind::Chat},
    {"whatsapp.exe", ProgramKind::Chat},
    {"signal.exe", ProgramKind::Chat},
    {"ts3client_win64.exe", ProgramKind::Chat},
    {"ts3client_win32.exe", ProgramKind::Chat},
    {"teamspeak.exe", ProgramKind::Chat},
    {"mumble.exe", ProgramKind::Chat},
    {"guilded.exe", ProgramKind::Chat},
    // browsers
    {"chrome.exe", ProgramKind::Browser},
    {"msedge.exe", ProgramKind::Browser},
    {"msedgewebview2.exe", ProgramKind::Browser},
    {"firefox.exe", ProgramKind::Browser},
    {"opera.exe", ProgramKind::Browser},
    {"brave.exe", ProgramKind::Browser},
    {"vivaldi.exe", ProgramKind::Browser},
    {"iexplore.exe", ProgramKind::Browser},
    // the stores' launchers and clients
    {"steam.exe", ProgramKind::Launcher},
    {"steamwebhelper.exe", ProgramKind::Launcher},
    {"steamservice.exe", ProgramKind::Launcher},
    {"epicgameslauncher.exe", ProgramKind::Launcher},
    {"epicwebhelper.exe", ProgramKind::Launcher},
    {"battle.net.exe", ProgramKind::Launcher},
    {"eadesktop.exe", ProgramKind::Launcher},
    {"eabackgroundservice.exe", ProgramKind::Launcher},
    {"origin.exe", ProgramKind::Launcher},
    {"originwebhelperservice.exe", ProgramKind::Launcher},
    {"ubisoftconnect.exe", ProgramKind::Launcher},
    {"upc.exe", ProgramKind::Launcher},
    {"uplaywebcore.exe", ProgramKind::Launcher},
    {"riotclientservices.exe", ProgramKind::Launcher},
    {"riotclientux.exe", ProgramKind::Launcher},
    {"riotclientuxrender.exe", ProgramKind::Launcher},
    {"galaxyclient.exe", ProgramKind::Launcher},
    {"goggalaxy.exe", ProgramKind::Launcher},
    {"rockstarservice.exe", ProgramKind::Launcher},
    {"socialclubhelper.exe", ProgramKind::Launcher},
    {"xboxpcapp.exe", ProgramKind::Launcher},
    {"gamingservices.exe", ProgramKind::Launcher},
    {"playnite.desktopapp.exe", ProgramKind::Launcher},
    {"itch.exe", ProgramKind::Launcher},
    // overlays
    {"nvidia overlay.exe", ProgramKind::Overlay},
    {"nvidia share.exe", ProgramKind::Overlay},
    {"gamebar.exe", ProgramKind::Overlay},
    {"gamebarftserver.exe", ProgramKind::Overlay},
    {"rtss.exe", ProgramKind::Overlay},
    {"msiafterburner.exe", ProgramKind::Overlay},
    {"overwolf.exe", ProgramKind::Overlay},
};

// Folds only ASCII A–Z in a; any other byte, including parts of UTF-8 sequences, must match
// exactly. E.g. "Steam.EXE" matches "steam.exe", while a name that differs only in non-ASCII case
// does not.
bool same_ascii_name(std::string_view a, std::string_view lower) noexcept {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

// Linear scan of the table; the first matching row's kind is returned, and an unknown name gives
// nullopt.
std::optional<ProgramKind> known_program_kind(std::string_view exe_name) noexcept {
    for (const KnownProgram& p : kKnownPrograms)
        if (same_ascii_name(exe_name, p.name)) return p.kind;
    return std::nullopt;
}

std::string_view program_kind_text(ProgramKind kind) noexcept {
    switch (kind) {
        case ProgramKind::Chat: return "chat";
        case ProgramKind::Browser: return "navegador";
        case ProgramKind::Launcher: return "launcher ou loja de jogos";
        case ProgramKind::Overlay: return "sobreposição de jogo";
    }
    // Reached only for a value outside the enum.
    return "chat";
}

// A known chat, browser, launcher or overlay program is never a game candidate, whatever its
// class.
bool may_be_game_process(const ProcessEntry& e) noexcept {
    return e.category != ProcessClass::Security && e.category != ProcessClass::System &&
           e.category != ProcessClass::Service && !known_program_kind(e.name);
}

// Output rows keep their input order. For each lower-cased name the first row is kept, unless a
// later row has a window and the chosen one does not. E.g. rows [a.exe pid 1 without a window,
// A.EXE pid 2 with one, a.exe pid 3 with one] keep only pid 2. Once a row with a window is chosen,
// it is never replaced.
std::vector<ProcessEntry> one_row_per_name(std::vector<ProcessEntry> rows) {
    std::unordered_map<std::string, std::size_t> chosen;  // name -> index of its row
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto [it, first] = chosen.try_emplace(unicode_lower(rows[i].name), i);
        if (!first && !rows[it->second].has_window && rows[i].has_window) it->second = i;
    }
    std::vector<bool> keep(rows.size(), false);
    for (const auto& [_, i] : chosen) keep[i] = true;
    std::vector<ProcessEntry> out;
    // chosen holds exactly one index per distinct name, so this reservation is the exact output
    // size.
    out.reserve(chosen.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (keep[i]) out.push_back(std::move(rows[i]));
    return out;
}

// ordered_json keeps insertion order, so the keys always appear in this sequence; optional fields
// appear as null rather than being left out.
ordered_json process_entry_json(const ProcessEntry& e) {
    ordered_json j = ordered_json::object();
    j["pid"] = e.pid;
    j["parent"] = or_null(e.parent);
    j["name"] = e.name;
    j["exe"] = or_null(e.exe);
    j["start_time"] = e.start_time;
    j["cpu"] = e.cpu;
    j["cpu_avg"] = e.cpu_avg;
    j["mem"] = e.mem;
    j["disk_read"] = e.disk_read;
    j["disk_write"] = e.disk_write;
    j["gpu"] = or_null(e.gpu);
    j["gpu_luid"] = or_null(e.gpu_luid);
    j["has_window"] = e.has_window;
    j["window_closed"] = e.window_closed;
    j["category"] = process_class_word(e.category);
    j["protected_reason"] = or_null(e.protected_reason);
    j["user_protected"] = e.user_protected;
    j["in_optimize_list"] = e.in_optimize_list;
    j["observed_ms"] = e.observed_ms;
    return j;
}

ordered_json process_entries_json(const std::vector<ProcessEntry>& entries) {
    ordered_json out = ordered_json::array();
    for (const ProcessEntry& e : entries) out.push_back(process_entry_json(e));
    return out;
}

// Both flags are rewritten on every call, so an entry whose name has left a list is cleared.
void mark_list_membership(std::vector<ProcessEntry>& entries, const Lists& lists) {
    for (ProcessEntry& e : entries) {
        const std::string key = unicode_lower(e.name);
        e.user_protected = lists.protected_names.contains(key);
        e.in_optimize_list = lists.optimize_names.contains(key);
    }
}

}  // namespace aw::process
