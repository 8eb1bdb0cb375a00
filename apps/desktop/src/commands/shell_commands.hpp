#pragma once
// The shell's own commands: the program's status, the user-interface
// settings, the user's two process lists, pages of the Windows Settings app
// and the elevated relaunch.

#include <optional>
#include <string>
#include <string_view>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/common/json_read.hpp"
#include "lib/dispatch.hpp"
#include "lib/state.hpp"

namespace aw::app {

class AppShell;

// The user-interface settings (settings key "ui").
struct Settings {
    std::string theme;     // "light" or "dark"
    std::string language;  // "pt-BR" or "en"
    friend bool operator==(const Settings&, const Settings&) = default;
};
inline const Settings kDefaultSettings{"dark", "pt-BR"};

// An object with both keys (others ignored) or an array of the two strings.
ReadResult<Settings> settings_from_json(const aw::json& v);
aw::ordered_json settings_json(const Settings& s);

template <>
struct ArgReader<Settings> {
    static ReadResult<Settings> read(const aw::json& v) { return settings_from_json(v); }
};

// One change of the user-interface settings: the fields it names (null or
// absent: unchanged). An object only; a name it does not know is refused.
struct SettingsChange {
    std::optional<std::string> theme;
    std::optional<std::string> language;
};
ReadResult<SettingsChange> settings_change_from_json(const aw::json& v);

template <>
struct ArgReader<SettingsChange> {
    static ReadResult<SettingsChange> read(const aw::json& v) { return settings_change_from_json(v); }
};

// The status document, keys in order.
aw::ordered_json app_status(const AppState& state);
Result<Settings> settings_get(AppState& state);
Result<void> settings_set(AppState& state, const Settings& settings);
// Changes what `change` names over the stored document as it is then (one
// writer at a time), so that two windows changing one field each keep both;
// answers the stored settings. Invalid "configuração inválida" for a value
// settings_set refuses; a stored document that cannot be read is refused.
Result<Settings> settings_change(AppState& state, const SettingsChange& change);

// The name as stored in the lists (trimmed, lower case), or Invalid
// "nome de processo inválido".
Result<std::string> process_list_name(std::string_view name);
Result<Lists> list_set(AppState& state, std::string_view name, std::string_view list, bool member);

// The way back from a stored document that cannot be read (`name` is its
// key): its text kept in the store's damaged-documents folder, then its
// default stored. {"kept": <the file's path, or null when nothing was
// stored>, "already_whole": <the stored document reads, so nothing was
// replaced>}. Invalid for an unknown name.
Result<aw::ordered_json> stored_document_reset(AppState& state, std::string_view name);

// "ms-settings:<page>" for the five pages known; none for any other.
std::optional<std::string> settings_page_uri(std::string_view page);

// Starts the program's own executable elevated and ends this instance.
Result<void> relaunch_elevated(AppShell& app);

std::expected<Body, aw::json> prepare_app_status(const Invocation& in);
std::expected<Body, aw::json> prepare_settings_get(const Invocation& in);
std::expected<Body, aw::json> prepare_settings_set(const Invocation& in);
std::expected<Body, aw::json> prepare_settings_change(const Invocation& in);
std::expected<Body, aw::json> prepare_lists_get(const Invocation& in);
std::expected<Body, aw::json> prepare_list_set(const Invocation& in);
std::expected<Body, aw::json> prepare_stored_document_reset(const Invocation& in);
std::expected<Body, aw::json> prepare_open_settings_page(const Invocation& in);
std::expected<Body, aw::json> prepare_open_power_settings(const Invocation& in);
std::expected<Body, aw::json> prepare_relaunch_elevated(const Invocation& in);

}  // namespace aw::app
