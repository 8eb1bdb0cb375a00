#pragma once
// Pieces of the Windows shell that tests reach without a desktop: how the
// notification-area callbacks map to tray events, how Edge is started, and
// the names a test needs to talk to the shell's hidden window. No Windows
// header here: the values are plain numbers.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/native/native_shell.hpp"
#include "lib/tray_menu.hpp"

namespace aw::app::native::win32 {

// The hidden top-level window that owns the tray icon and runs posted jobs.
inline constexpr wchar_t kShellWindowClass[] = L"ArdentwaveShell";
// WM_APP + 2: the notification area's callback message; the icon's id.
inline constexpr unsigned kTrayCallbackMessage = 0x8000u + 2u;
inline constexpr unsigned kTrayIconId = 1;
// WM_COMMAND ids of the menu items: this base plus the item's position.
inline constexpr unsigned kFirstMenuCommand = 100;

// The tray event of one callback. `event` is LOWORD(lParam) with
// NOTIFYICON_VERSION_4 and the whole lParam without it; a single right click
// counts once: as WM_CONTEXTMENU under version 4, as WM_RBUTTONUP before it.
std::optional<TrayIconEvent> tray_event_from_callback(unsigned event, bool version4);

// The folder of the window's Edge profile. Unelevated: <data>\webview, the
// user's own. Elevated: <ProgramData>\com.ardentwave.app\webview\<the user's
// SID>, each folder made or checked so that only administrators and the
// system can change it: an elevated browser never loads a profile that an
// unelevated program could have written. Denied, naming the folder, when one
// exists that others could change; Win when one cannot be made.
Result<std::filesystem::path> window_profile_dir(const std::filesystem::path& data_dir, bool elevated);

struct EdgeLaunch {
    std::wstring exe;           // msedge.exe
    std::string url;            // UTF-8
    std::wstring profile_dir;   // window_profile_dir
    int width = 0, height = 0;  // the window's size
    std::optional<std::pair<int, int>> position;  // top left, when centring
};

// The command line: the program, --app=<url> in its own profile folder (so
// the user's own Edge windows never become ours), no first-run pages, size
// and position. Each argument quoted as CommandLineToArgvW reads it back.
std::wstring edge_command_line(const EdgeLaunch& launch);

// Appends one argument with the quoting of CommandLineToArgvW.
void append_argument(std::wstring& line, const std::wstring& arg);

// The file-open dialog's filter list: "name (*.a;*.b)", NUL, "*.a;*.b", NUL for
// each filter, then the closing NUL; empty without filters (every file shows).
std::wstring open_dialog_filter(const std::vector<FileDialogFilter>& filters);

// The paths in the dialog's buffer: one full path, or (several files chosen)
// the folder followed by the file names, each ended by NUL, the list by a
// second NUL.
std::vector<std::wstring> open_dialog_paths(const std::wstring& buffer);

}  // namespace aw::app::native::win32
