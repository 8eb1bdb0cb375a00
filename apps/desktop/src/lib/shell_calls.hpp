#pragma once
// The shell's own calls from the page, beside the program's commands: names
// such as "plugin:dialog|open" or "core:window|close". The page is granted one
// of them only, the file-open dialog (the game page's "Adicionar jogo"); every
// other one is refused, so a script in the page can neither save files through
// a dialog nor drive the window.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/json.hpp"
#include "lib/dispatch.hpp"
#include "lib/native/native_shell.hpp"

namespace aw::app {

class AppShell;

inline constexpr std::string_view kOpenDialogCall = "plugin:dialog|open";

// A shell call rather than a command: command names never hold a colon.
bool is_shell_call(std::string_view name);

// {"options": {"multiple", "directory", "filters": [{"name", "extensions"}], "title"}},
// every key optional; the failure text names the key that is wrong.
ReadResult<native::FileDialogOptions> read_open_dialog_args(const aw::json& args);

// The dialog's answer for the page: null when cancelled, the path, or the list
// of paths when `multiple`.
aw::ordered_json open_dialog_answer(const std::optional<std::vector<std::string>>& paths, bool multiple);

struct ShellReply {
    unsigned status = 200;
    std::string json = "null";  // the result, or the error text as a JSON string
};
using ShellReplyFn = std::move_only_function<void(ShellReply)>;
// The test configuration's next dialog answer, when one is queued.
using QueuedDialogAnswer = std::function<std::optional<aw::json>()>;

// Answers one shell call exactly once, from any thread: a refusal (403) for
// every call but the file-open dialog; for the dialog a queued answer when
// there is one, else the native dialog shown on the main thread (400 with
// native::kNoDialogWindow when there is no window).
void answer_shell_call(AppShell& app, std::string_view name, const Payload& args, const QueuedDialogAnswer& queued,
                       ShellReplyFn reply);

}  // namespace aw::app
