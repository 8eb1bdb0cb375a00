// Windows: the tray icon is a notification-area icon (Shell_NotifyIcon) owned
// by a hidden window, which also runs the jobs posted to the main thread. The
// page shows in an app window of the installed Microsoft Edge, in a profile
// folder of its own (the WebView2 SDK is not available to this build): under
// the data folder, or, elevated, under ProgramData where only administrators
// can change it. Edge is another process, so the shell sees none of its
// window's events; the page reports its own visibility instead.

#include <windows.h>
#include <commdlg.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windowsx.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "aw/common/command_line.hpp"
#include "aw/common/log.hpp"
#include "aw/common/thread_name.hpp"
#include "aw/common/win_path.hpp"
#include "aw/win/paths.hpp"
#include "aw/win/win32/admin_folder.hpp"
#include "aw/win/win32/wide.hpp"
#include "lib/app_context.hpp"
#include "lib/native/native_shell.hpp"
#include "lib/native/native_win32.hpp"

namespace aw::app::native {

using win::widen;

namespace {

// Returns the folder's path, or an empty string when the shell cannot resolve it; callers treat
// empty as "not available". The buffer is freed on both paths, since the call may allocate it even
// when it fails.
std::wstring known_folder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path != nullptr) out = path;
    CoTaskMemFree(path);
    return out;
}

}  // namespace

namespace win32 {

// The profile folder Edge is started with through --user-data-dir. Unelevated it is simply
// "webview" under the data folder. Elevated, the result is ProgramData\<app
// identifier>\webview\<user SID>, built one level at a time.
Result<std::filesystem::path> window_profile_dir(const std::filesystem::path& data_dir, bool elevated) {
    if (!elevated) return data_dir / "webview";
    // ProgramData is the machine's (HKLM), unlike the user's own folders; any
    // user may make folders in it, so each of ours is checked, not assumed.
    const std::wstring program_data = known_folder(FOLDERID_ProgramData);
    // Without ProgramData no folder can be built, so the window cannot open.
    if (program_data.empty()) return fail(CoreError::not_found("pasta ProgramData"));
    // The SID is the last level, so each user's elevated window has a profile of its own.
    auto sid = aw::win::process_user_sid();
    if (!sid) return fail(CoreError::win(aw::win::win_os_error_text(sid.error())));
    std::filesystem::path folder(program_data);
    // Each level is checked in turn: the identifier folder, then "webview", then the SID folder.
    // Checking a child alone would leave its parents open to change by anyone.
    for (const std::wstring& name : {widen(kAppIdentifier), std::wstring(L"webview"), widen(*sid)}) {
        folder /= name;
        auto only_admins = aw::win::admin_only_folder(folder);
        // An error means the folder's state could not be set up or read; this differs from the
        // folder being found open to non-administrators, handled below.
        if (!only_admins)
            return fail(CoreError::win(fmt::format("não foi possível preparar a pasta do perfil da janela ({}): {}",
                                                   aw::win::narrow(folder.native()),
                                                   aw::win::win_os_error_text(only_admins.error()))));
        // The folder exists but non-administrators can change it. The result is a refusal, not a
        // repair, so the user must delete it before the window can open.
        if (!*only_admins)
            return fail(CoreError::denied(fmt::format(
                "a pasta do perfil da janela ({}) pode ser alterada sem privilégio de administrador; apague-a para "
                "que a janela abra",
                aw::win::narrow(folder.native()))));
    }
    return folder;
}

// Maps a raw notification-icon callback code to the shell's event type, or nullopt for codes the
// shell ignores. `version4` picks the right-click source. Under version 4 only WM_CONTEXTMENU
// counts; otherwise only WM_RBUTTONUP. A right click therefore yields one Right Click in either
// mode.
std::optional<TrayIconEvent> tray_event_from_callback(unsigned event, bool version4) {
    using K = TrayIconEventKind;
    using B = TrayMouseButton;
    switch (event) {
        case WM_CONTEXTMENU:
            // Version 4 sends it for the right click and for the keyboard's menu key.
            if (version4) return TrayIconEvent{K::Click, B::Right};
            return std::nullopt;
        case WM_RBUTTONUP:
            if (!version4) return TrayIconEvent{K::Click, B::Right};
            return std::nullopt;
        case WM_LBUTTONUP:
            return TrayIconEvent{K::Click, B::Left};
        case WM_MBUTTONUP:
            return TrayIconEvent{K::Click, B::Middle};
        case WM_LBUTTONDBLCLK:
            return TrayIconEvent{K::DoubleClick, B::Left};
        case WM_RBUTTONDBLCLK:
            return TrayIconEvent{K::DoubleClick, B::Right};
        case WM_MBUTTONDBLCLK:
            return TrayIconEvent{K::DoubleClick, B::Middle};
        // Move, Enter and Leave carry no real button; Left fills the field.
        case WM_MOUSEMOVE:
            return TrayIconEvent{K::Move, B::Left};
        // The popup codes arrive only under version 4. They mark the pointer entering and leaving
        // the icon, as Enter and Leave.
        case NIN_POPUPOPEN:
            return TrayIconEvent{K::Enter, B::Left};
        case NIN_POPUPCLOSE:
            return TrayIconEvent{K::Leave, B::Left};
        default:
            return std::nullopt;
    }
}

// Adds one argument, separated by a single space from what is already on the line. Quoting is left
// to append_quoted_argument, so paths and URLs with spaces stay one argument.
void append_argument(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    append_quoted_argument(line, std::wstring_view(arg));
}

// Builds Edge's full command line with the executable as its first argument, which is where
// CreateProcessW's command line expects it. For example, width 800 and height 600 give
// "--window-size=800,600". The position is added only when one was computed, and Edge then places
// the window itself.
std::wstring edge_command_line(const EdgeLaunch& launch) {
    std::wstring line;
    append_argument(line, launch.exe);
    append_argument(line, L"--app=" + widen(launch.url));
    append_argument(line, L"--user-data-dir=" + launch.profile_dir);
    append_argument(line, L"--no-first-run");
    append_argument(line, L"--no-default-browser-check");
    append_argument(line, L"--window-size=" + std::to_wstring(launch.width) + L"," + std::to_wstring(launch.height));
    if (launch.position)
        append_argument(line, L"--window-position=" + std::to_wstring(launch.position->first) + L"," +
                                  std::to_wstring(launch.position->second));
    return line;
}

// Builds the double-null-terminated filter list that OPENFILENAMEW expects: pairs of display text
// and pattern, each ending in '\0'. For example, {"Images", {"png","jpg"}} gives "Images
// (*.png;*.jpg)\0*.png;*.jpg\0" plus the final '\0'. A filter with no extensions matches "*.*". No
// filters gives an empty string, which the caller turns into a null pointer.
std::wstring open_dialog_filter(const std::vector<FileDialogFilter>& filters) {
    std::wstring out;
    for (const FileDialogFilter& f : filters) {
        std::wstring patterns;
        for (const std::string& ext : f.extensions) {
            if (!patterns.empty()) patterns += L';';
            patterns += L"*." + widen(ext);
        }
        if (patterns.empty()) patterns = L"*.*";
        out += widen(f.name) + L" (" + patterns + L")";
        out += L'\0';
        out += patterns;
        out += L'\0';
    }
    // The extra '\0' ends the list; the string's own terminator from c_str() follows it.
    if (!out.empty()) out += L'\0';
    return out;
}

// Splits the dialog's result buffer into full paths. It stops at the first empty entry, the double
// '\0' that ends the list. One entry means one file, already a full path, which is returned as is.
// With several entries, the first is the folder and the rest are names. For example,
// "C:\d\0a.txt\0b.txt\0\0" gives C:\d\a.txt and C:\d\b.txt.
std::vector<std::wstring> open_dialog_paths(const std::wstring& buffer) {
    std::vector<std::wstring> parts;
    std::size_t at = 0;
    while (at < buffer.size() && buffer[at] != L'\0') {
        const std::size_t end = buffer.find(L'\0', at);
        const std::size_t stop = end == std::wstring::npos ? buffer.size() : end;
        parts.push_back(buffer.substr(at, stop - at));
        at = stop + 1;
    }
    if (parts.size() <= 1) return parts;
    std::wstring folder = parts.front();
    // A root folder such as "C:\" already ends in a backslash and gets no second one.
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    std::vector<std::wstring> out;
    for (std::size_t i = 1; i < parts.size(); ++i) out.push_back(folder + parts[i]);
    return out;
}

}  // namespace win32

namespace {

// The system's file-open dialog on its own thread, so that neither the tray
// nor the page waits on it. The window is in another program (Edge), so the
// dialog has no owner.
FileDialogResult show_open_dialog(const FileDialogOptions& options) {
    // Only file selection is offered here; a folder request fails at once, before COM is touched.
    if (options.directory) return fail(CoreError::invalid("a escolha de pastas não está disponível"));
    // The dialog needs COM in a single-threaded apartment on this thread. It is uninitialised only
    // when this call succeeded, and S_FALSE counts as success, so every successful call is
    // balanced.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring filter = win32::open_dialog_filter(options.filters);
    const std::wstring title = widen(options.title);
    const std::wstring start = options.start_dir.wstring();
    // 32K characters leaves room for a multi-selection, which packs the folder and every chosen
    // name into this one buffer.
    std::wstring buffer(32 * 1024, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                OFN_DONTADDTORECENT | (options.multiple ? OFN_ALLOWMULTISELECT : 0);
    const BOOL chosen = GetOpenFileNameW(&ofn);
    // The extended error is read at once, before CoUninitialize can run other code on this thread.
    const DWORD error = chosen ? 0 : CommDlgExtendedError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (!chosen) {
        // A false return with code 0 is a cancel. It is reported as success with no paths, not as
        // an error.
        if (error == 0) return std::optional<std::vector<std::filesystem::path>>{};
        return fail(CoreError::win(fmt::format("o diálogo de arquivos falhou (código {:#x})", error)));
    }
    std::vector<std::filesystem::path> paths;
    for (const std::wstring& p : win32::open_dialog_paths(buffer)) paths.emplace_back(p);
    // A buffer that held no paths is also reported as "nothing chosen".
    if (paths.empty()) return std::optional<std::vector<std::filesystem::path>>{};
    return std::optional<std::vector<std::filesystem::path>>{std::move(paths)};
}

using namespace win32;

constexpr std::string_view kTarget = "ardentwave_lib";
// Private window messages for the shell's hidden window. Because they are posted, the handlers run
// on the thread that runs the message loop.
constexpr UINT kRunJobsMessage = WM_APP + 1;
constexpr UINT kQuitMessage = WM_APP + 3;
// The window class of Edge's top-level windows, the only class the window search accepts.
constexpr wchar_t kEdgeWindowClass[] = L"Chrome_WidgetWin_1";
// Edge needs a moment to show its window; within it a second "show" waits
// for that window instead of starting another.
constexpr auto kLaunchGrace = std::chrono::seconds(15);


// True only for an existing path that is not a directory. Any failure to read the attributes
// counts as "no file".
bool is_file(const std::wstring& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Returns an empty string when the variable is unset, empty or longer than MAX_PATH. A too-small
// buffer makes the call return the size it needs, which is at least MAX_PATH.
std::wstring env(const wchar_t* name) {
    wchar_t buf[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(name, buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(buf, n);
}

// Reads the default value of Edge's "App Paths" key under `root`. Any failure gives an empty
// string, including a value longer than the MAX_PATH-sized buffer, whose size is given in bytes.
std::wstring app_path_from_registry(HKEY root) {
    wchar_t buf[MAX_PATH];
    DWORD size = sizeof(buf);
    const LSTATUS rc = RegGetValueW(root, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe",
                                    nullptr, RRF_RT_REG_SZ, nullptr, buf, &size);
    if (rc != ERROR_SUCCESS) return {};
    return std::wstring(buf);
}

// Whether `path` names an existing file whose real place lies below one of
// `folders` (links and ".." resolved on both sides).
bool really_inside(const std::wstring& path, const std::vector<std::wstring>& folders) {
    // Both sides are resolved to their final paths before the comparison. A link or ".." cannot
    // make a path outside the folders look inside. An empty or unresolvable path gives false.
    const auto real = aw::win::final_path(std::filesystem::path(path));
    if (!real || !is_file(path)) return false;
    for (const std::wstring& folder : folders) {
        const auto base = aw::win::final_path(std::filesystem::path(folder));
        if (base && is_strictly_inside(win::narrow(base->native()), win::narrow(real->native()))) return true;
    }
    return false;
}

// The installed Edge: its registered application path, else the standard
// installation folders. Elevated, only what an administrator installed:
// HKLM's registration when it leads under Program Files, else the standard
// folder there; HKCU and the environment are the user's to change, and the
// elevated program would run whatever they named.
std::wstring find_edge(bool elevated) {
    // Appended to each installation root. For example, "C:\Program Files" gives "C:\Program
    // Files\Microsoft\Edge\Application\msedge.exe".
    constexpr wchar_t kBelow[] = L"\\Microsoft\\Edge\\Application\\msedge.exe";
    if (elevated) {
        std::vector<std::wstring> program_files;
        for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFilesX86, &FOLDERID_ProgramFiles})
            if (std::wstring folder = known_folder(*id); !folder.empty()) program_files.push_back(folder);
        // Elevated, only HKLM's registration is read, and it is accepted only when it resolves
        // into one of the Program Files folders.
        if (std::wstring path = app_path_from_registry(HKEY_LOCAL_MACHINE); really_inside(path, program_files))
            return path;
        for (const std::wstring& folder : program_files)
            if (std::wstring path = folder + kBelow; really_inside(path, program_files)) return path;
        return {};
    }
    // Unelevated, the machine's registration wins over the user's. The environment-based folders
    // are tried last, ending with the per-user install under LOCALAPPDATA.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        std::wstring path = app_path_from_registry(root);
        if (!path.empty() && is_file(path)) return path;
    }
    for (const wchar_t* var : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
        const std::wstring base = env(var);
        if (base.empty()) continue;
        std::wstring path = base + kBelow;
        if (is_file(path)) return path;
    }
    return {};
}

// Full path of the process's executable, or empty when the process cannot be opened, is gone, or
// its path does not fit in MAX_PATH. `size` comes back holding the number of characters written.
std::wstring process_image(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return {};
    wchar_t buf[MAX_PATH];
    DWORD size = MAX_PATH;
    std::wstring image;
    if (QueryFullProcessImageNameW(process, 0, buf, &size)) image.assign(buf, size);
    CloseHandle(process);
    return image;
}

// Turns a square RGBA image into an icon, or returns null. It needs a non-zero size and exactly
// size*size*4 bytes; for example, 16 needs 1024.
HICON icon_from_image(const IconImage& image) {
    const int size = static_cast<int>(image.size);
    if (size == 0 || image.rgba.size() != static_cast<std::size_t>(size) * size * 4) return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = size;
    // A negative height makes row 0 the top row, matching the order of the RGBA rows.
    header.bV5Height = -size;  // top-down
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (color == nullptr) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    // With these masks each pixel sits in memory as blue, green, red, alpha, so red and blue are
    // swapped while copying.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        out[i + 0] = image.rgba[i + 2];
        out[i + 1] = image.rgba[i + 1];
        out[i + 2] = image.rgba[i + 0];
        out[i + 3] = image.rgba[i + 3];
    }
    // The colour bitmap's alpha channel carries the transparency; the icon still needs a mask
    // bitmap.
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = color;
    HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    // CreateIconIndirect keeps its own copies of the bitmaps, so both are deleted whether or not
    // the icon was made.
    if (mask != nullptr) DeleteObject(mask);
    DeleteObject(color);
    return icon;
}

// The Edge app window that shows the page.
class EdgeWindow final : public MainWindow {
public:
    // Only the handle to the started Edge process is released; the Edge window stays open.
    ~EdgeWindow() override { forget_process(); }

    // Stores the options, finds Edge and prepares the profile folder, then starts the first
    // window. Each step's failure ends the call with its own error and no process started.
    Result<void> open(WindowOptions options) {
        options_ = std::move(options);
        // Asked of the platform layer's token query (aw::win::is_elevated) when the data folder was opened.
        const bool elevated = options_.data.elevated;
        edge_ = find_edge(elevated);
        if (edge_.empty()) return fail(CoreError::not_found("Microsoft Edge não está instalado"));
        auto profile = window_profile_dir(options_.data.path, elevated);
        if (!profile) return fail(std::move(profile.error()));
        profile_ = profile->wstring();
        if (!launch()) return fail(CoreError::win("não foi possível iniciar o Microsoft Edge"));
        return {};
    }

    // Returns true when a window was shown, is still coming up, or was just launched. It returns
    // false only when no window exists and launching failed.
    bool show() override {
        if (HWND w = find()) {
            ShowWindow(w, SW_SHOW);
            return true;
        }
        // Closed (Edge windows close for good) or never shown: open a new one,
        // unless the last start is still bringing its window up.
        if (starting()) return true;
        return launch();
    }

    bool unminimize() override {
        HWND w = find();
        if (w == nullptr) return false;
        if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
        return true;
    }

    // Lets the Edge process take the foreground, then asks for it. The result is whether the
    // window actually came to the front.
    bool focus() override {
        HWND w = find();
        if (w == nullptr) return false;
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        AllowSetForegroundWindow(pid);
        return SetForegroundWindow(w) != FALSE;
    }

    bool hide() override {
        HWND w = find();
        if (w == nullptr) return false;
        ShowWindow(w, SW_HIDE);
        return true;
    }

    // nullopt means no Edge window was found, which is different from "not minimized".
    std::optional<bool> is_minimized() override {
        HWND w = find();
        if (w == nullptr) return std::nullopt;
        return IsIconic(w) != FALSE;
    }

    // As the title bar's button: Edge closes its app window for good.
    bool request_close() {
        HWND w = find();
        return w != nullptr && PostMessageW(w, WM_CLOSE, 0, 0) != FALSE;
    }

    // The program is ending: its window would only show a page that lost its server.
    void close() {
        if (HWND w = find()) PostMessageW(w, WM_CLOSE, 0, 0);
    }

private:
    // Starts a new Edge app window for the current URL. It needs Edge's path and a URL callback;
    // the URL is asked for anew on each launch.
    bool launch() {
        if (edge_.empty() || !options_.url) return false;
        EdgeLaunch l;
        l.exe = edge_;
        l.url = options_.url();
        l.profile_dir = profile_;
        l.width = static_cast<int>(options_.width);
        l.height = static_cast<int>(options_.height);
        // Centring uses the work area, which excludes the taskbar. For example, a work area 1920
        // wide and a window 800 wide give x = 560. A window wider than the area would give a
        // negative offset, so it is clamped to the area's left edge (and likewise for the top).
        if (options_.center) {
            RECT area{};
            if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
                const int x = area.left + ((area.right - area.left) - l.width) / 2;
                const int y = area.top + ((area.bottom - area.top) - l.height) / 2;
                l.position = std::pair{x > area.left ? x : area.left, y > area.top ? y : area.top};
            }
        }
        std::wstring line = edge_command_line(l);
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        // No handles are inherited and Edge gets the default environment and working folder.
        if (!CreateProcessW(edge_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            aw::log::error(kTarget, "falha ao iniciar o Microsoft Edge", {{"error", static_cast<std::uint64_t>(GetLastError())}});
            return false;
        }
        // Only the process handle is kept; starting() needs it to see whether this launch is still
        // running.
        CloseHandle(pi.hThread);
        // Replaces any earlier process handle, so the search and starting() look at the newest
        // launch only.
        forget_process();
        process_ = pi.hProcess;
        pid_ = pi.dwProcessId;
        // The new process's window has not been seen yet, so the grace period starts over.
        window_seen_ = false;
        launched_at_ = std::chrono::steady_clock::now();
        // Lets the new Edge take the foreground when its window appears.
        AllowSetForegroundWindow(pid_);
        return true;
    }

    // Started, still running, its window not seen yet and within the grace
    // time. Once the window has been seen, its absence means it was closed.
    bool starting() const {
        if (process_ == nullptr || window_seen_) return false;
        // A zero-timeout wait that returns anything other than WAIT_TIMEOUT means the process
        // ended, or the handle failed, so nothing is starting.
        if (WaitForSingleObject(process_, 0) != WAIT_TIMEOUT) return false;
        return std::chrono::steady_clock::now() - launched_at_ < kLaunchGrace;
    }

    void forget_process() {
        if (process_ != nullptr) CloseHandle(process_);
        process_ = nullptr;
        pid_ = 0;
    }

    // State shared with the EnumWindows callback through its LPARAM.
    struct Search {
        const EdgeWindow* self;
        HWND by_pid = nullptr;
        HWND by_title = nullptr;
    };

    // The app window: a top-level Edge window of the process we started, or,
    // when that process handed the page to an Edge already running with our
    // profile, an Edge window with the program's title.
    HWND find() {
        // Marks the window as seen, so from then on starting() treats its absence as a close.
        HWND w = search();
        if (w != nullptr) window_seen_ = true;
        return w;
    }

    // Walks every top-level window. It skips other classes, owned windows such as popups, and
    // untitled windows. A window of the started process ends the walk at once. Otherwise the first
    // window whose title matches and whose executable is the same Edge is remembered. The process
    // match wins over the title match.
    HWND search() const {
        Search s{this};
        EnumWindows(
            [](HWND w, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                wchar_t cls[64];
                if (GetClassNameW(w, cls, 64) == 0 || std::wstring_view(cls) != kEdgeWindowClass) return TRUE;
                if (GetWindow(w, GW_OWNER) != nullptr || GetWindowTextLengthW(w) == 0) return TRUE;
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (s->self->pid_ != 0 && pid == s->self->pid_) {
                    s->by_pid = w;
                    return FALSE;
                }
                if (s->by_title == nullptr) {
                    wchar_t title[256];
                    const int n = GetWindowTextW(w, title, 256);
                    // The executable check means a title match in some other Chromium-based
                    // program is ignored.
                    if (std::wstring_view(title, static_cast<std::size_t>(n)) == widen(s->self->options_.title) &&
                        iequal_paths(process_image(pid), s->self->edge_))
                        s->by_title = w;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&s));
        return s.by_pid != nullptr ? s.by_pid : s.by_title;
    }

    // Case-insensitive ordinal comparison, as Windows paths compare. An empty first path, from a
    // failed process_image, never matches.
    static bool iequal_paths(const std::wstring& a, const std::wstring& b) {
        return !a.empty() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
    }

    // Kept whole so that later launches reuse the URL callback, size and centring.
    WindowOptions options_;
    std::wstring edge_;
    std::wstring profile_;
    // Handle of the most recently started Edge, null when none is held.
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    bool window_seen_ = false;
    std::chrono::steady_clock::time_point launched_at_{};
};

class Win32Shell final : public NativeShell {
public:
    Win32Shell() = default;

    // Clearing the list destroys each std::jthread, which joins it. Destruction therefore waits
    // until every open dialog has been answered.
    ~Win32Shell() override {
        // A dialog still open is waited for: its thread ends with the user's
        // answer, which it hands to this shell.
        {
            std::lock_guard lock(dialogs_mutex_);
            dialogs_.clear();
        }
        remove_tray_icon();
        if (menu_ != nullptr) DestroyMenu(menu_);
        if (own_icon_ != nullptr) DestroyIcon(own_icon_);
        if (hwnd_ != nullptr) {
            // Clearing the pointer first makes window_proc hand any message sent during
            // destruction to the default procedure, instead of this half-destroyed shell.
            SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            DestroyWindow(hwnd_);
        }
    }

    Win32Shell(const Win32Shell&) = delete;
    Win32Shell& operator=(const Win32Shell&) = delete;

    // Registers the class and creates the hidden window. `this` is passed as the creation
    // parameter, and window_proc attaches it. Registration tolerates an already registered class,
    // so a second shell in the process still starts.
    Result<void> start() {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &Win32Shell::window_proc;
        wc.hInstance = instance;
        wc.lpszClassName = kShellWindowClass;
        if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return fail(CoreError::win("não foi possível registrar a janela do shell"));
        // Top-level rather than message-only, so that it hears "TaskbarCreated"
        // when Explorer restarts. Never shown.
        hwnd_ = CreateWindowExW(0, kShellWindowClass, L"Ardentwave", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                instance, this);
        if (hwnd_ == nullptr) return fail(CoreError::win("não foi possível criar a janela do shell"));
        // A zero result leaves the restart message unmatched; window_proc checks for zero.
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        return {};
    }

    bool has_display() const noexcept override { return true; }

    // Only one main window per shell. On failure nothing is kept, so a later call may try again.
    Result<void> create_window(WindowOptions options) override {
        if (window_) return fail(CoreError::invalid("a janela principal já existe"));
        auto window = std::make_unique<EdgeWindow>();
        auto opened = window->open(std::move(options));
        if (!opened) return opened;
        window_ = std::move(window);
        return {};
    }

    // The menu doubles as the "tray exists" marker. Each non-separator item gets the command
    // kFirstMenuCommand + its index, so on_command can recover the entry from the command alone.
    Result<void> create_tray(TrayOptions options) override {
        if (menu_ != nullptr) return fail(CoreError::invalid("o ícone da bandeja já existe"));
        tray_ = std::move(options);

        menu_ = CreatePopupMenu();
        if (menu_ == nullptr) return fail(CoreError::win("não foi possível criar o menu da bandeja"));
        for (std::size_t i = 0; i < tray_.menu.size(); ++i) {
            const TrayMenuEntry& e = tray_.menu[i];
            const BOOL ok = e.separator()
                                ? AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr)
                                : AppendMenuW(menu_, MF_STRING, kFirstMenuCommand + i, escape_ampersands(widen(e.label)).c_str());
            if (!ok) return fail(CoreError::win("não foi possível criar um item do menu da bandeja"));
        }

        // The executable's icon group, at the notification area's size; our
        // own drawing where the executable carries none.
        const int cx = GetSystemMetrics(SM_CXSMICON) > 0 ? GetSystemMetrics(SM_CXSMICON) : 16;
        const int cy = GetSystemMetrics(SM_CYSMICON) > 0 ? GetSystemMetrics(SM_CYSMICON) : 16;
        icon_ = static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
        if (icon_ == nullptr) {
            // The drawn icon is square, at the smaller of the two sizes, and this shell destroys
            // it; the loaded one is not.
            own_icon_ = icon_from_image(default_icon(static_cast<std::uint32_t>(cx < cy ? cx : cy)));
            icon_ = own_icon_;
        }
        if (icon_ == nullptr) return fail(CoreError::win("não foi possível carregar o ícone da bandeja"));

        // Explorer may not be up yet (a start at log-on): the icon then comes
        // with its "TaskbarCreated".
        if (!add_tray_icon()) aw::log::warn(kTarget, "área de notificação indisponível; o ícone aparece quando ela voltar");
        return {};
    }

    MainWindow* main_window() noexcept override { return window_.get(); }

    // Runs a menu item by its id as if it had been clicked. SendMessageW waits for the handler, so
    // on_menu has run by the time this returns.
    bool activate_tray_item(std::string_view id) override {
        if (menu_ == nullptr) return false;
        for (std::size_t i = 0; i < tray_.menu.size(); ++i) {
            if (!tray_.menu[i].separator() && tray_.menu[i].id == id) {
                SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(kFirstMenuCommand + i, 0), 0);
                return true;
            }
        }
        return false;
    }

    // Only asks Edge to close; false when no window was found or the post failed.
    bool close_main_window() override { return window_ && window_->request_close(); }

    // Edge's window events never reach this process, so the page's own reports are what the app
    // goes by.
    bool page_reports_visibility() const noexcept override { return true; }

    // Each dialog runs on its own thread and hands its result to `done` there, not on the
    // message-loop thread.
    void open_file_dialog(FileDialogOptions options, FileDialogDone done) override {
        std::lock_guard lock(dialogs_mutex_);
        // The dialogs already answered are joined here (at once: their
        // threads have ended).
        std::erase_if(dialogs_, [](const FileDialogThread& d) { return d.answered->load(); });
        // Shared between the record and its thread; set only after `done` has returned.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        dialogs_.push_back(FileDialogThread{
            answered, std::jthread([options = std::move(options), done = std::move(done), answered]() mutable {
                aw::set_thread_name("aw-file-dialog");
                done(show_open_dialog(options));
                answered->store(true);
            })});
    }

    // Runs the message loop on the calling thread until WM_QUIT arrives or GetMessageW fails. A
    // quit requested before run() skips the loop entirely.
    int run(std::function<void()> on_exit_requested) override {
        {
            std::lock_guard lock(mutex_);
            running_ = !quit_;
        }
        int code = 0;
        if (running_) {
            MSG msg;
            BOOL got;
            while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        // Jobs still queued are destroyed outside the lock, so a job's destructor that calls
        // post() or quit() cannot deadlock on mutex_.
        std::deque<Job> dropped;
        {
            std::lock_guard lock(mutex_);
            running_ = false;
            // From now on post() discards new jobs.
            ended_ = true;
            dropped.swap(jobs_);
            code = code_;
        }
        dropped.clear();
        // The exit callback runs before the icon and the Edge window are removed.
        if (on_exit_requested) on_exit_requested();
        remove_tray_icon();
        if (window_) window_->close();
        return code;
    }

    // Queues a job for the message-loop thread and wakes it with at most one pending message. For
    // example, three posts before the window handles the first message produce one message, and
    // run_jobs takes all three.
    void post(Job job) override {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            jobs_.push_back(std::move(job));
            wake = !wake_pending_;
            wake_pending_ = true;
        }
        if (wake) PostMessageW(hwnd_, kRunJobsMessage, 0, 0);
    }

    // Only the first call counts; its code is what run() returns. The quit is posted to the
    // window, so PostQuitMessage runs on the message-loop thread, whose queue it ends.
    void quit(int code) override {
        {
            std::lock_guard lock(mutex_);
            if (quit_) return;
            quit_ = true;
            code_ = code;
        }
        PostMessageW(hwnd_, kQuitMessage, 0, 0);
    }

private:
    // Doubles each '&' so it shows literally. The search resumes two characters later, past both
    // ampersands: "A&B" becomes "A&&B".
    static std::wstring escape_ampersands(std::wstring label) {
        // "&" marks an accelerator in menus; none of the items has one.
        for (std::size_t i = label.find(L'&'); i != std::wstring::npos; i = label.find(L'&', i + 2))
            label.insert(i, 1, L'&');
        return label;
    }

    // Adds the icon, then asks for version 4 behaviour. version4_ records whether that was
    // granted, which changes how callbacks are decoded. The tooltip is cut to fit szTip.
    bool add_tray_icon() {
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof(nid);
        nid.hWnd = hwnd_;
        nid.uID = kTrayIconId;
        nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
        nid.uCallbackMessage = kTrayCallbackMessage;
        nid.hIcon = icon_;
        const std::wstring tip = widen(tray_.tooltip);
        wcsncpy_s(nid.szTip, tip.c_str(), _TRUNCATE);
        if (!Shell_NotifyIconW(NIM_ADD, &nid)) return false;
        icon_added_ = true;
        nid.uVersion = NOTIFYICON_VERSION_4;
        version4_ = Shell_NotifyIconW(NIM_SETVERSION, &nid) != FALSE;
        return true;
    }

    // Does nothing unless the icon is currently registered with the shell.
    void remove_tray_icon() {
        if (!icon_added_) return;
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof(nid);
        nid.hWnd = hwnd_;
        nid.uID = kTrayIconId;
        Shell_NotifyIconW(NIM_DELETE, &nid);
        icon_added_ = false;
    }

    // Takes the whole queue at once. wake_pending_ is cleared first, so a post made while the
    // batch runs sends a new wake message.
    void run_jobs() {
        std::deque<Job> batch;
        {
            std::lock_guard lock(mutex_);
            wake_pending_ = false;
            batch.swap(jobs_);
        }
        for (Job& job : batch) {
            {
                std::lock_guard lock(mutex_);
                // Once quit has been requested, the rest of the batch is not run; those jobs are
                // destroyed with `batch`.
                if (quit_) return;
            }
            job();
        }
    }

    // Under version 4 the low word of lparam holds the event and wparam holds the anchor point.
    // Otherwise lparam is the event and the cursor position is used. The menu opens only when
    // on_click returns true.
    void on_tray_callback(WPARAM wparam, LPARAM lparam) {
        const unsigned event = version4_ ? LOWORD(lparam) : static_cast<unsigned>(lparam);
        const std::optional<TrayIconEvent> e = tray_event_from_callback(event, version4_);
        if (!e || !tray_.on_click) return;
        if (!tray_.on_click(*e)) return;
        POINT at{};
        if (version4_) {
            at.x = GET_X_LPARAM(wparam);
            at.y = GET_Y_LPARAM(wparam);
        } else {
            GetCursorPos(&at);
        }
        // Without the foreground the menu would not close when clicking elsewhere.
        SetForegroundWindow(hwnd_);
        // Follows the system's menu alignment setting; the menu opens above the click point.
        const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
        TrackPopupMenuEx(menu_, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, hwnd_, nullptr);
        // An empty message to the window after the menu returns, so the next click outside closes
        // it.
        PostMessageW(hwnd_, WM_NULL, 0, 0);
    }

    // Turns a menu command back into its entry. Commands below the base, past the end, or naming a
    // separator are ignored.
    void on_command(unsigned command) {
        if (command < kFirstMenuCommand) return;
        const std::size_t i = command - kFirstMenuCommand;
        if (i >= tray_.menu.size() || tray_.menu[i].separator() || !tray_.on_menu) return;
        tray_.on_menu(tray_.menu[i].id);
    }

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        // WM_NCCREATE delivers the `this` passed to CreateWindowExW and stores it. Messages that
        // come before it see null and get the default handling.
        if (msg == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
        switch (msg) {
            case kRunJobsMessage:
                self->run_jobs();
                return 0;
            case kQuitMessage: {
                int code = 0;
                {
                    std::lock_guard lock(self->mutex_);
                    code = self->code_;
                }
                PostQuitMessage(code);
                return 0;
            }
            case kTrayCallbackMessage:
                self->on_tray_callback(wparam, lparam);
                return 0;
            case WM_COMMAND:
                // A high word of 0 means the command came from a menu; accelerators and controls
                // are ignored.
                if (HIWORD(wparam) == 0) self->on_command(LOWORD(wparam));
                return 0;
            default:
                // Explorer restarted, so any earlier icon registration is gone. The icon is added
                // again, but only once create_tray has made one. The zero check keeps the WM_NULL
                // posted after the tray menu from matching when registration failed.
                if (msg == self->taskbar_created_ && self->taskbar_created_ != 0 && self->icon_ != nullptr) {
                    self->icon_added_ = false;
                    self->add_tray_icon();
                    return 0;
                }
                return DefWindowProcW(hwnd, msg, wparam, lparam);
        }
    }

    // The hidden, never-shown window that owns the tray icon and receives the posted jobs.
    HWND hwnd_ = nullptr;
    UINT taskbar_created_ = 0;
    std::unique_ptr<EdgeWindow> window_;

    TrayOptions tray_;
    // Non-null once create_tray has begun; destroyed with the shell.
    HMENU menu_ = nullptr;
    HICON icon_ = nullptr;
    // Set only when the icon was drawn here; icon_ then points to the same handle.
    HICON own_icon_ = nullptr;
    // Whether the shell currently holds the icon; reset on removal and on Explorer restart.
    bool icon_added_ = false;
    bool version4_ = false;

    // Each open file dialog's thread, owned until the user has answered.
    struct FileDialogThread {
        std::shared_ptr<std::atomic<bool>> answered;
        std::jthread thread;
    };
    std::mutex dialogs_mutex_;
    std::vector<FileDialogThread> dialogs_;
    // Guards the job queue and the flags below; dialogs_ has its own mutex.
    std::mutex mutex_;
    std::deque<Job> jobs_;
    // True while a wake message is in flight, so post() sends no second one.
    bool wake_pending_ = false;
    bool running_ = false;
    bool quit_ = false;
    // Set once run() has left its loop; post() then discards jobs.
    bool ended_ = false;
    int code_ = 0;
};

}  // namespace

// Creates and starts the shell. On failure it returns null and, when `why` is given, fills it with
// the error text.
std::unique_ptr<NativeShell> make_desktop_shell(std::string* why) {
    auto shell = std::make_unique<Win32Shell>();
    if (auto started = shell->start(); !started) {
        if (why != nullptr) *why = started.error().display();
        return nullptr;
    }
    return shell;
}

}  // namespace aw::app::native
