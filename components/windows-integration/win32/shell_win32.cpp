// Starting programs and the Recycle Bin through kernel32 and shell32.
#include <windows.h>
#include <shellapi.h>

#include "../src/backends.hpp"
#include "aw/win/shell.hpp"
#include "wide.hpp"

namespace aw::win {

namespace {

class Win32Shell final : public ShellApi {
public:
    WinResult<void> start_detached(const StartRequest& request) override {
        std::wstring command = widen(build_command_line(request.program, request.args));
        const std::wstring cwd = widen(request.working_dir);
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                            cwd.empty() ? nullptr : cwd.c_str(), &si, &pi))
            return win_fail(GetLastError());
        // Nothing waits for the child.
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return {};
    }

    WinResult<void> shell_execute(std::string_view verb, std::string_view file,
                                  std::string_view parameters) override {
        const std::wstring wverb = widen(verb);
        const std::wstring wfile = widen(file);
        const std::wstring wparams = widen(parameters);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = wverb.c_str();
        info.lpFile = wfile.c_str();
        info.lpParameters = wparams.empty() ? nullptr : wparams.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&info)) return win_fail(GetLastError());
        return {};
    }

    WinResult<RecycleBinInfo> query_recycle_bin() const override {
        SHQUERYRBINFO info{};
        info.cbSize = sizeof(info);
        const HRESULT hr = SHQueryRecycleBinW(nullptr, &info);
        if (FAILED(hr)) return win_fail(static_cast<WinCode>(hr));
        return RecycleBinInfo{info.i64Size, info.i64NumItems};
    }

    WinResult<void> empty_recycle_bin() override {
        const HRESULT hr = SHEmptyRecycleBinW(nullptr, nullptr, SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND);
        if (FAILED(hr)) return win_fail(static_cast<WinCode>(hr));
        return {};
    }
};

}  // namespace

namespace detail {
std::shared_ptr<ShellApi> make_win32_shell() { return std::make_shared<Win32Shell>(); }
}  // namespace detail

}  // namespace aw::win
