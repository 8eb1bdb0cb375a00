// Listing the startup entries, and switching one through its approval value.
#include <fmt/format.h>

#include "aw/common/log.hpp"
#include "aw/common/text.hpp"
#include "aw/common/win_path.hpp"
#include "aw/common/unicode.hpp"
#include "aw/startup/startup.hpp"
#include "aw/win/os_queries.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/system.hpp"

namespace aw::startup {

namespace {

// Log target for the toggle message in set_startup_enabled.
constexpr std::string_view kTarget = "aw_startup";
// Consecutive values that cannot be enumerated before a key counts as done.
constexpr std::uint32_t kEnumFailureLimit = 1024;

// source_facts indexes this table by the StartupSource value, so the row order must match the
// enum. Each row gives the JSON name, the label, the hive, either a Run key or a folder variable,
// the approval subkey, and whether admin rights are needed.
constexpr SourceFacts kSources[] = {
    {"user_run", "Registro (usuário)", win::Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "",
     "Run", false},
    {"machine_run", "Registro (todos os usuários)", win::Hive::LocalMachine,
     "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "", "Run", true},
    {"machine_run32", "Registro 32 bits (todos os usuários)", win::Hive::LocalMachine,
     "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", "", "Run32", true},
    {"user_folder", "Pasta Inicializar (usuário)", win::Hive::CurrentUser, "", "APPDATA", "StartupFolder", false},
    {"common_folder", "Pasta Inicializar (todos os usuários)", win::Hive::LocalMachine, "", "ProgramData",
     "StartupFolder", true},
};

// Chooses between the folder lister and the registry lister in list_startup_entries.
bool is_folder_source(StartupSource s) { return s == StartupSource::UserFolder || s == StartupSource::CommonFolder; }

// For example, machine_run32 maps to kStartupApprovedKey followed by "\Run32"; it is opened under
// that source's hive.
std::string approval_key_path(StartupSource s) {
    return fmt::format("{}\\{}", kStartupApprovedKey, source_facts(s).approval_subkey);
}

// A Run value's data as the command: texts decoded, the strings of a
// REG_MULTI_SZ on lines of their own; any other type gives an empty command.
std::string command_of(const win::RegValue& v) {
    // Only string types carry a command. Binary or numeric Run data yields an empty command, and
    // the entry is still listed.
    if (v.type != win::reg::sz && v.type != win::reg::expand_sz && v.type != win::reg::multi_sz) return {};
    auto text = win::reg_value_text(v);
    if (!text) return {};
    // Every NUL in the decoded text becomes a newline, whether it is a separator or a leftover
    // terminator.
    if (v.type == win::reg::multi_sz)
        for (char& c : *text)
            if (c == '\0') c = '\n';
    return std::move(*text);
}

// Keeps both the system's message text and the numeric code.
CoreError io_error(win::WinCode code) { return CoreError::io(IoError{win::system_message(code), static_cast<std::int32_t>(code)}); }

// A missing Run key adds nothing. Approvals are read once per source. A failing index is skipped,
// and the counter resets after each success, so only 1025 failures in a row end the scan early.
void list_registry_source(const StartupContext& ctx, StartupSource source, std::vector<StartupEntry>& out) {
    const SourceFacts& f = source_facts(source);
    auto key = ctx.registry->open_key(f.hive, f.run_key, win::KeyAccess::Read);
    if (!key) return;
    const ApprovalMap approvals = read_startup_approved(ctx, source);
    std::uint32_t failures = 0;
    for (std::uint32_t i = 0;; ++i) {
        auto v = (*key)->enum_value(i);
        if (!v) {
            if (v.error() == win::codes::no_more_items || ++failures > kEnumFailureLimit) break;
            continue;
        }
        failures = 0;
        if (v->name.empty()) continue;  // the key's default value
        out.push_back(build_startup_entry(ctx, v->name, source, command_of(*v), approvals));
    }
}

// The folder is the source's environment variable joined with the Startup tail. If any step fails
// (the variable, the local mapping, opening, listing), nothing is added. Names are collected first
// and entries built after the listing returns. Each entry's command is the file's full Windows
// path.
void list_folder_source(const StartupContext& ctx, StartupSource source, std::vector<StartupEntry>& out) {
    const SourceFacts& f = source_facts(source);
    const auto base = ctx.system->env(f.folder_variable);
    if (!base) return;
    const std::string folder = join_path(*base, kStartupFolderTail);
    const auto local = ctx.system->local_path(folder);
    if (!local) return;
    auto dir = ctx.walk->open_directory(*local);
    if (!dir) return;
    const ApprovalMap approvals = read_startup_approved(ctx, source);
    std::vector<std::string> names;
    if (!(*dir)->list([&](const win::DirEntry& e) {
            names.push_back(e.name);
            return true;
        }))
        return;
    for (const auto& name : names) {
        if (iequals_ascii(name, "desktop.ini")) continue;
        out.push_back(build_startup_entry(ctx, name, source, join_path(folder, name), approvals));
    }
}

// An injected clock wins, which lets tests fix the time stamped into disable values.
win::FileTime now(const StartupContext& ctx) { return ctx.clock ? ctx.clock() : win::precise_system_time(); }

}  // namespace

// Indexes kSources directly, with no range check.
const SourceFacts& source_facts(StartupSource source) { return kSources[static_cast<std::size_t>(source)]; }

// The clock is left unset, so now() falls back to the precise system time.
StartupContext startup_context(const win::Platform& platform) {
    StartupContext ctx;
    ctx.registry = platform.registry;
    ctx.system = platform.system;
    ctx.files = platform.files;
    ctx.walk = win::make_file_walk(platform.system);
    return ctx;
}

// Names are lower-cased so lookups ignore case. If two values differ only in case, the later one
// overwrites the earlier. A missing key gives an empty map, so every entry of the source reads as
// enabled.
ApprovalMap read_startup_approved(const StartupContext& ctx, StartupSource source) {
    ApprovalMap map;
    auto key = ctx.registry->open_key(source_facts(source).hive, approval_key_path(source), win::KeyAccess::Read);
    if (!key) return map;
    std::uint32_t failures = 0;
    for (std::uint32_t i = 0;; ++i) {
        auto v = (*key)->enum_value(i);
        if (!v) {
            if (v.error() == win::codes::no_more_items || ++failures > kEnumFailureLimit) break;
            continue;
        }
        failures = 0;
        map[unicode_lower(v->name)] = std::move(v->data);
    }
    return map;
}

StartupEntry build_startup_entry(const StartupContext& ctx, std::string_view name, StartupSource source,
                                 std::string command, const ApprovalMap& approvals) {
    const SourceFacts& f = source_facts(source);
    StartupEntry e;
    e.name = std::string(name);
    e.source = source;
    e.source_label = f.label;

    // A shortcut is opened by the shell; there is no executable to examine.
    if (!unicode_lower(command).ends_with(".lnk")) {
        // Trimmed first so that a leading quote or the first word can be found, then expanded with
        // the system's environment.
        const std::string expanded = expand_environment(trim_unicode_space(command),
                                                        [&](std::string_view n) { return ctx.system->env(n); });
        e.exe = extract_executable(expanded);
        if (e.exe) {
            const auto local = ctx.system->local_path(*e.exe);
            // Version and signature data are read only when the path maps locally to a regular
            // file. Otherwise publisher, description and signed_ stay empty.
            if (local && ctx.walk->path_kind(*local) == win::PathKind::File) {
                const auto version = win::file_version_info(*ctx.files, *e.exe);
                e.publisher = version.company;
                e.description = version.description;
                e.signed_ = win::verify_signature(*ctx.files, *e.exe) == win::SignatureState::Valid;
            }
        }
    }
    // The stored command is the raw text, not the trimmed or expanded one.
    e.command = std::move(command);
    // The id is the source's JSON name and the entry name joined by "|", as in "machine_run|Foo".
    // It is the key every later lookup uses.
    e.id = fmt::format("{}|{}", f.json_name, e.name);
    const auto approval = approvals.find(unicode_lower(e.name));
    e.enabled = approval_enabled(approval == approvals.end() ? nullptr : &approval->second);
    e.requires_admin = f.requires_admin;
    e.recommendation = startup_recommendation(e.name, e.exe.value_or(""), e.publisher.value_or(""));
    e.impact = "Não medido";
    return e;
}

std::vector<StartupEntry> list_startup_entries(const StartupContext& ctx) {
    std::vector<StartupEntry> out;
    for (StartupSource s : kStartupSources) {
        if (is_folder_source(s)) list_folder_source(ctx, s, out);
        else list_registry_source(ctx, s, out);
    }
    return out;
}

// Rescans every source on each call and returns the first entry whose id matches.
Result<StartupEntry> find_startup_entry(const StartupContext& ctx, std::string_view id) {
    for (auto& e : list_startup_entries(ctx))
        if (e.id == id) return std::move(e);
    return fail(CoreError::not_found(fmt::format("entrada de inicialização '{}'", id)));
}

// create_key makes the approval key if it does not exist yet; full access is needed for set and
// delete. Access denied becomes a requires-admin error, and any other code becomes an I/O error.
Result<std::unique_ptr<win::RegistryKey>> open_startup_approved_key(const StartupContext& ctx, StartupSource source) {
    auto key = ctx.registry->create_key(source_facts(source).hive, approval_key_path(source), win::KeyAccess::AllAccess);
    if (!key) {
        if (key.error() == win::codes::access_denied)
            return fail(CoreError::requires_admin("alterar inicialização de todos os usuários"));
        return fail(io_error(key.error()));
    }
    return std::move(*key);
}

Result<ApprovedBackup> read_startup_backup(const StartupContext& ctx, std::string_view id) {
    auto entry = find_startup_entry(ctx, id);
    if (!entry) return fail(std::move(entry.error()));
    auto key = open_startup_approved_key(ctx, entry->source);
    if (!key) return fail(std::move(key.error()));
    ApprovedBackup backup{entry->id, std::nullopt};
    // The value is queried by the entry's exact name, not the lower-cased one; an absent value
    // leaves backup.value empty.
    if (auto previous = (*key)->query_value(entry->name)) backup.value = std::move(previous->data);
    return backup;
}

// The steps are: find the entry, refuse admin sources when not elevated, open the key, capture the
// old value, let before_change veto, then write. Nothing is written if any step before the write
// fails. The returned backup holds the value that was replaced.
Result<ApprovedBackup> set_startup_enabled(const StartupContext& ctx, std::string_view id, bool enabled,
                                           const BeforeStartupChange& before_change) {
    auto entry = find_startup_entry(ctx, id);
    if (!entry) return fail(std::move(entry.error()));
    if (entry->requires_admin && !win::is_elevated(*ctx.system))
        return fail(CoreError::requires_admin(fmt::format("{} está em {}", entry->name, entry->source_label)));
    auto key = open_startup_approved_key(ctx, entry->source);
    if (!key) return fail(std::move(key.error()));

    ApprovedBackup backup{entry->id, std::nullopt};
    if (auto previous = (*key)->query_value(entry->name)) backup.value = std::move(previous->data);
    if (before_change)
        if (auto ready = before_change(backup); !ready) return fail(std::move(ready.error()));

    const auto bytes = enabled ? startup_approved_enabled_value() : startup_approved_disabled_value(now(ctx));
    if (auto written = (*key)->set_value(entry->name, win::reg::binary, bytes); !written)
        return fail(io_error(written.error()));
    log::info(kTarget, "inicialização alterada", {{"id", entry->id}, {"enabled", enabled}});
    return backup;
}

// An empty backup means the value did not exist, so it is deleted; a value already missing counts
// as success. Otherwise the saved bytes are written back. The entry must still be listed for its
// id to resolve.
Result<void> restore_startup_approved(const StartupContext& ctx, const ApprovedBackup& backup) {
    auto entry = find_startup_entry(ctx, backup.id);
    if (!entry) return fail(std::move(entry.error()));
    auto key = open_startup_approved_key(ctx, entry->source);
    if (!key) return fail(std::move(key.error()));
    if (!backup.value) {
        auto deleted = (*key)->delete_value(entry->name);
        if (!deleted && deleted.error() != win::codes::file_not_found) return fail(io_error(deleted.error()));
        return {};
    }
    if (auto written = (*key)->set_value(entry->name, win::reg::binary, *backup.value); !written)
        return fail(io_error(written.error()));
    return {};
}

}  // namespace aw::startup
