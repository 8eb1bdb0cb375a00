#include "commands/shell_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "automation/automation_document.hpp"
#include "aw/business/work_profiles.hpp"
#include "aw/common/log.hpp"
#include "aw/common/text.hpp"
#include "aw/common/unicode.hpp"
#include "aw/gaming/library.hpp"
#include "aw/gaming/profiles.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/os_queries.hpp"
#include "aw/win/processes.hpp"
#include "aw/win/shell.hpp"
#include "lib/app.hpp"
#include "lib/data_folder.hpp"
#include "lib/folders.hpp"
#include "lib/instance.hpp"
#include "lib/change_fields.hpp"
#include "lib/names.hpp"
#include "lib/shell.hpp"
#include "commands/shell_platform.hpp"

namespace aw::app {

namespace {

constexpr std::size_t kMaxProcessName = 260;

aw::ordered_json finite_or_null(double v) { return std::isfinite(v) ? aw::ordered_json(v) : aw::ordered_json(nullptr); }

// The platform of a command that does not use the state.
Result<win::Platform> app_platform(const Invocation& in) {
    if (in.app)
        if (auto p = in.app->platform()) return std::move(*p);
    return fail(CoreError::win("o Ardentwave ainda está iniciando"));
}

}  // namespace

// ---- settings ---------------------------------------------------------------------------

ReadResult<Settings> settings_from_json(const aw::json& v) {
    static constexpr StructField kFields[] = {{"theme"}, {"language"}};
    static constexpr StructShape kShape{"struct Settings", kFields, ObjectOrder::field_order, ArrayLength::length_first};
    Settings out;
    auto error = read_struct(v, kShape, [&](std::size_t i, const aw::json& field) {
        return take_read(read_string(field), i == 0 ? out.theme : out.language);
    });
    if (error) return std::unexpected(std::move(*error));
    return out;
}

aw::ordered_json settings_json(const Settings& s) {
    aw::ordered_json out = aw::ordered_json::object();
    out["theme"] = s.theme;
    out["language"] = s.language;
    return out;
}

// The stored `ui` document: the defaults when there is none; Db with why when
// it is there but cannot be read, so that it is not shown as the defaults.
// Stored values are answered as they are, without the writer's checks.
Result<Settings> settings_get(AppState& state) {
    auto stored = state.store->read_document<Settings>(store::kUiDocument, settings_from_json);
    if (!stored) return fail(std::move(stored.error()));
    return std::move(*stored).value_or(kDefaultSettings);
}

namespace {

bool valid_theme(std::string_view theme) { return theme == "light" || theme == "dark"; }
bool valid_language(std::string_view language) { return language == "pt-BR" || language == "en"; }
CoreError invalid_settings() { return CoreError::invalid("configuração inválida"); }

}  // namespace

ReadResult<SettingsChange> settings_change_from_json(const aw::json& v) {
    static constexpr StructField kFields[] = {{"theme", FieldPresence::defaulted},
                                              {"language", FieldPresence::defaulted}};
    static constexpr StructShape kShape{"struct SettingsChange", kFields, ObjectOrder::field_order,
                                        ArrayLength::length_first};
    if (auto refused = not_a_change(v, kShape)) return std::unexpected(std::move(*refused));
    SettingsChange out;
    auto error = read_struct(v, kShape, [&](std::size_t i, const aw::json& field) -> std::optional<std::string> {
        if (field.is_null()) return std::nullopt;
        std::string value;
        if (auto e = take_read(read_string(field), value)) return e;
        (i == 0 ? out.theme : out.language) = std::move(value);
        return std::nullopt;
    });
    if (error) return std::unexpected(std::move(*error));
    return out;
}

Result<Settings> settings_change(AppState& state, const SettingsChange& change) {
    if ((change.theme && !valid_theme(*change.theme)) || (change.language && !valid_language(*change.language)))
        return fail(invalid_settings());
    // A stored document that cannot be read is refused, not replaced by the
    // defaults with the change: its way back is the reset.
    bool was_read = false;
    auto next = state.store->update_document(store::kUiDocument, settings_from_json, settings_json, kDefaultSettings,
                                             [&](Settings& s) -> Result<void> {
                                                 was_read = true;
                                                 if (change.theme) s.theme = *change.theme;
                                                 if (change.language) s.language = *change.language;
                                                 return {};
                                             });
    if (!next && !was_read) return fail(store::SnapshotStore::nothing_changed(next.error()));
    return next;
}

Result<void> settings_set(AppState& state, const Settings& settings) {
    if (!valid_theme(settings.theme) || !valid_language(settings.language)) return fail(invalid_settings());
    // A stored document that cannot be read is refused, not replaced: the
    // page showed the defaults in its place; its way back is the reset.
    auto stored = state.store->read_document<Settings>(store::kUiDocument, settings_from_json);
    if (!stored) return fail(store::SnapshotStore::refused_over_unreadable(store::kUiDocument, stored.error()));
    // Damaged since by another program: its text is kept all the same.
    auto written = state.store->write_document(store::kUiDocument, settings_from_json, settings_json(settings), true);
    if (!written) return fail(std::move(written.error()));
    return {};
}

// ---- status ---------------------------------------------------------------------------------

aw::ordered_json app_status(const AppState& state) {
    const bool elevated = state.platform.system && win::is_elevated(*state.platform.system);
    const monitor::OwnUsage usage = monitor::own_usage(*state.monitor);
    aw::ordered_json self = aw::ordered_json::object();
    self["cpu"] = finite_or_null(usage.self_cpu);
    self["mem"] = usage.self_mem;
    self["sample_cost_ms"] = finite_or_null(usage.sample_cost_ms);
    self["interval_ms"] = usage.interval_ms;

    aw::ordered_json out = aw::ordered_json::object();
    out["version"] = std::string(kAppVersion);
    out["elevated"] = elevated;
    out["data_dir"] = path_text(state.data_dir);
    out["logs_dir"] = path_text(state.logs_dir);
    out["reports_dir"] = path_text(state.reports_dir);
    out["self_usage"] = std::move(self);
    out["recovery_notes"] = state.recovery_notes;
    return out;
}

// ---- lists ----------------------------------------------------------------------------------

namespace {

// C0, DEL and C1 (U+0080 to U+009F, bytes C2 80 to C2 9F): no process name
// holds one, and the list shows names as text.
bool has_control_character(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(s[i + 1]) >= 0x80)
            return true;
    }
    return false;
}

// A line or paragraph separator (U+2028, U+2029; the others are controls),
// or a space other than the plain one (no-break, ideographic, the
// typographic widths): a name that looks like another, or breaks a line,
// where the list shows it.
bool has_other_space(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = decode_utf8_at(s, i);
        if (!c) {
            ++i;
            continue;
        }
        if (c->cp != U' ' && is_unicode_white_space(c->cp)) return true;
        i += c->length;
    }
    return false;
}

}  // namespace

Result<std::string> process_list_name(std::string_view name) {
    std::string n = normalize_name(name);
    // An invisible character (a zero-width space, a direction override, a
    // byte-order mark) would make an entry that looks like a name and
    // matches no process.
    if (n.empty() || n.size() > kMaxProcessName || n.find_first_of("\\/:*?\"<>|") != std::string::npos ||
        has_control_character(n) || has_invisible_character(n) || has_other_space(n))
        return fail(CoreError::invalid("nome de processo inválido"));
    return n;
}

Result<Lists> list_set(AppState& state, std::string_view name, std::string_view list, bool member) {
    auto normalized = process_list_name(name);
    if (!normalized) return fail(std::move(normalized.error()));

    if (list != "protected" && list != "optimize") return fail(CoreError::invalid("lista desconhecida"));

    // Lists before store, as their restore takes them. The change goes over
    // the stored lists, never over what this instance happens to hold: lists
    // that cannot be read (since the start, or damaged while it runs) are
    // left as they are, and the error names them; their restore is the way
    // back, which keeps their text.
    auto slot = state.lists.write();
    auto next = state.store->update_document(
        store::kListsDocument, lists_from_json, lists_json, Lists{}, [&](Lists& lists) -> Result<void> {
            auto& named = list == "protected" ? lists.protected_names : lists.optimize_names;
            auto& other = list == "protected" ? lists.optimize_names : lists.protected_names;
            if (member) {
                named.insert(*normalized);
                other.erase(*normalized);
            } else {
                named.erase(*normalized);
            }
            return {};
        });
    if (!next) return fail(store::SnapshotStore::nothing_changed(next.error()));
    // Memory follows the store: a change the store refused is not kept.
    slot->lists = *next;
    slot->stored_unread = false;
    return std::move(*next);
}

// ---- damaged stored documents -----------------------------------------------------------------

Result<aw::ordered_json> stored_document_reset(AppState& state, std::string_view name) {
    const auto doc = store::stored_document(name);
    if (!doc) return fail(CoreError::invalid("documento desconhecido"));
    Result<std::optional<std::filesystem::path>> kept = std::nullopt;
    // Each through the one writer of its document, under that writer's lock.
    if (doc->key == store::kListsDocument.key) {
        kept = reset_damaged_lists(state);
    } else if (doc->key == store::kUiDocument.key) {
        kept = state.store->write_document(*doc, settings_from_json, settings_json(kDefaultSettings), false);
    } else if (doc->key == store::kAutomationDocument.key) {
        kept = state.automation->reset_damaged();
    } else if (doc->key == store::kGameProfilesDocument.key) {
        kept = gaming::reset_damaged_game_profiles(*state.store);
    } else if (doc->key == store::kManualGamesDocument.key) {
        kept = gaming::reset_damaged_manual_games(*state.store);
    } else {
        kept = business::reset_damaged_work_profiles(*state.store);
    }
    // A document that reads already is what the reset was for: nothing
    // needed replacing, which the page tells as done.
    const bool already_whole = !kept && store::SnapshotStore::document_reads(kept.error());
    if (!kept && !already_whole) return fail(std::move(kept.error()));
    aw::ordered_json out = aw::ordered_json::object();
    out["kept"] = kept && *kept ? aw::ordered_json(path_text(**kept)) : aw::ordered_json(nullptr);
    out["already_whole"] = already_whole;
    return out;
}

// ---- settings pages, elevation -----------------------------------------------------------------

std::optional<std::string> settings_page_uri(std::string_view page) {
    static constexpr std::string_view kPages[] = {"powersleep", "batterysaver", "gaming-gamedvr", "gaming-gamemode",
                                                  "display-advancedgraphics"};
    for (const auto p : kPages)
        if (p == page) return fmt::format("ms-settings:{}", p);
    return std::nullopt;
}

Result<void> relaunch_elevated(AppShell& app) {
    auto platform = app.platform();
    if (!platform) return fail(CoreError::win("o Ardentwave ainda está iniciando"));
    if (win::is_elevated(*platform->system)) return fail(CoreError::invalid("já está em execução como administrador"));
    // The copy would refuse a data folder whose own name is a link: said
    // here, and this program runs on.
    if (const auto state = app.state())
        if (auto reached = check_elevated_reach(state->data_dir); !reached) return fail(std::move(reached.error()));
    auto exe = own_executable_path(*platform);
    if (!exe) return fail(std::move(exe.error()));
    // A second request meanwhile waits here, then finds the program quitting
    // and starts no second copy.
    std::lock_guard relaunching(app.relaunch_mutex());
    if (app.quitting()) return fail(quitting_error());
    // The copy waits for this instance to let go of the data folder; the copy
    // of a headless run stays headless, printing its address as this one did.
    std::vector<std::string> args{std::string(kRelaunchedArg)};
    if (app.headless()) args.emplace_back(kHeadlessArg);
    std::string parameters;
    for (const std::string& a : args) parameters += (parameters.empty() ? "" : " ") + a;
    if (!platform->shell->shell_execute("runas", *exe, parameters))
        return fail(CoreError::win("Elevação cancelada ou negada"));
    if (auto started = after_elevated_launch(*exe, args); !started) return fail(std::move(started.error()));
    end_session_on_exit(app);
    app.exit(0);
    return {};
}

// ---- command bodies -----------------------------------------------------------------------------

std::expected<Body, aw::json> prepare_app_status(const Invocation& in) {
    return bind_args(in, [state = in.state]() -> CommandResult { return app_status(*state); });
}

std::expected<Body, aw::json> prepare_settings_get(const Invocation& in) {
    return bind_args(in, [state = in.state]() -> CommandResult {
        auto settings = settings_get(*state);
        if (!settings) return fail(std::move(settings.error()));
        return settings_json(*settings);
    });
}

std::expected<Body, aw::json> prepare_settings_set(const Invocation& in) {
    return bind_args(
        in,
        [state = in.state](Settings s) -> CommandResult {
            if (auto r = settings_set(*state, s); !r) return fail(std::move(r.error()));
            return aw::ordered_json(nullptr);
        },
        Key<Settings>{"settings"});
}

std::expected<Body, aw::json> prepare_settings_change(const Invocation& in) {
    return bind_args(
        in,
        [state = in.state](SettingsChange change) -> CommandResult {
            auto stored = settings_change(*state, change);
            if (!stored) return fail(std::move(stored.error()));
            return settings_json(*stored);
        },
        Key<SettingsChange>{"change"});
}

std::expected<Body, aw::json> prepare_lists_get(const Invocation& in) {
    return bind_args(in, [state = in.state]() -> CommandResult {
        auto lists = protection_lists(*state);
        if (!lists) return fail(std::move(lists.error()));
        return lists_json(*lists);
    });
}

std::expected<Body, aw::json> prepare_list_set(const Invocation& in) {
    return bind_args(
        in,
        [state = in.state](std::string name, std::string list, bool member) -> CommandResult {
            auto lists = list_set(*state, name, list, member);
            if (!lists) return fail(std::move(lists.error()));
            return lists_json(*lists);
        },
        Key<std::string>{"name"}, Key<std::string>{"list"}, Key<bool>{"member"});
}

std::expected<Body, aw::json> prepare_stored_document_reset(const Invocation& in) {
    return bind_args(
        in, [state = in.state](std::string name) -> CommandResult { return stored_document_reset(*state, name); },
        Key<std::string>{"name"});
}

std::expected<Body, aw::json> prepare_open_settings_page(const Invocation& in) {
    return bind_args(
        in,
        [in = Invocation{in.name, {}, nullptr, in.app}](std::string page) -> CommandResult {
            const auto uri = settings_page_uri(page);
            if (!uri) return fail(CoreError::invalid("página desconhecida"));
            auto platform = app_platform(in);
            if (!platform) return fail(std::move(platform.error()));
            if (auto opened = win::open_settings_uri(*platform->shell, *uri); !opened)
                return fail(std::move(opened.error()));
            return aw::ordered_json(nullptr);
        },
        Key<std::string>{"page"});
}

std::expected<Body, aw::json> prepare_open_power_settings(const Invocation& in) {
    return bind_args(in, [in = Invocation{in.name, {}, nullptr, in.app}]() -> CommandResult {
        auto platform = app_platform(in);
        if (!platform) return fail(std::move(platform.error()));
        if (auto opened = win::open_settings_uri(*platform->shell, "ms-settings:powersleep"); !opened)
            return fail(std::move(opened.error()));
        return aw::ordered_json(nullptr);
    });
}

std::expected<Body, aw::json> prepare_relaunch_elevated(const Invocation& in) {
    return bind_args(in, [app = in.app]() -> CommandResult {
        if (!app) return fail(CoreError::win("o Ardentwave ainda está iniciando"));
        if (auto r = relaunch_elevated(*app); !r) return fail(std::move(r.error()));
        return aw::ordered_json(nullptr);
    });
}

}  // namespace aw::app
