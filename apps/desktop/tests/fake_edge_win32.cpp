// A stand-in for msedge.exe in the Wine tests of the program's window. Each
// start appends one JSON line to the file named by AW_FAKE_EDGE_RECORD:
//   {"pid": <its process id>, "command_line": ..., "status": <status of the
//    GET of its --app URL, 0 if none>,
//    "set_cookie": <whether it set one>, "cookie": "<name>=<value>" or null}
// then it shows a top-level window of Edge's class titled "Ardentwave" and
// runs until that window is closed, as an Edge app window does.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "aw/common/json.hpp"
#include "aw/win/win32/wide.hpp"

namespace {

using aw::win::narrow;

struct Visit {
    unsigned status = 0;
    std::optional<std::string> cookie;  // name=value of Set-Cookie
};

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// One GET of http://127.0.0.1:<port><target>, as the browser's first request.
Visit visit(std::string_view url) {
    Visit out;
    constexpr std::string_view kPrefix = "http://127.0.0.1:";
    if (!url.starts_with(kPrefix)) return out;
    const std::size_t slash = url.find('/', kPrefix.size());
    if (slash == std::string_view::npos) return out;
    const std::string port(url.substr(kPrefix.size(), slash - kPrefix.size()));
    const std::string target(url.substr(slash));

    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return out;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(std::stoi(port)));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (s != INVALID_SOCKET && connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                "\r\nAccept: text/html\r\nConnection: close\r\n\r\n";
        if (send(s, req.data(), static_cast<int>(req.size()), 0) == static_cast<int>(req.size())) {
            char buf[4096];
            // The head is all that counts; the server closes after its reply.
            for (int n; reply.find("\r\n\r\n") == std::string::npos && (n = recv(s, buf, sizeof buf, 0)) > 0;)
                reply.append(buf, static_cast<std::size_t>(n));
        }
    }
    if (s != INVALID_SOCKET) closesocket(s);
    WSACleanup();

    const std::size_t head_end = reply.find("\r\n\r\n");
    if (head_end == std::string::npos || !reply.starts_with("HTTP/1.1 ")) return out;
    out.status = static_cast<unsigned>(std::stoul(reply.substr(9, 3)));
    for (std::size_t at = reply.find("\r\n") + 2; at < head_end;) {
        const std::size_t eol = reply.find("\r\n", at);
        const std::string_view line(reply.data() + at, eol - at);
        at = eol + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !iequal(line.substr(0, colon), "set-cookie")) continue;
        std::string_view value = line.substr(colon + 1);
        while (value.starts_with(' ')) value.remove_prefix(1);
        out.cookie = std::string(value.substr(0, value.find(';')));
    }
    return out;
}

void record(const std::string& line) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"AW_FAKE_EDGE_RECORD", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    // One write of the whole line to a file opened for appending: starts never interleave.
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const wchar_t* command_line = GetCommandLineW();
    Visit v;
    int argc = 0;
    if (wchar_t** argv = CommandLineToArgvW(command_line, &argc)) {
        for (int i = 1; i < argc; ++i) {
            const std::wstring_view arg(argv[i]);
            if (arg.starts_with(L"--app=")) {
                v = visit(narrow(arg.substr(6)));
                break;
            }
        }
        LocalFree(argv);
    }
    aw::ordered_json entry = aw::ordered_json::object();
    entry["pid"] = static_cast<std::uint32_t>(GetCurrentProcessId());
    entry["command_line"] = narrow(command_line);
    entry["status"] = v.status;
    entry["set_cookie"] = v.cookie.has_value();
    entry["cookie"] = v.cookie ? aw::ordered_json(*v.cookie) : aw::ordered_json(nullptr);
    record(aw::to_compact(entry) + "\n");

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"Chrome_WidgetWin_1";
    if (RegisterClassExW(&wc) == 0) return 2;
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"Ardentwave", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 400, 300, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 3;
    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Like Edge, the process outlives its closed app window for a while.
    Sleep(3000);
    return got == 0 ? 0 : 4;
}
