// Starting programs and the Recycle Bin through kernel32 and shell32.
#include <windows.h>
#include <shellapi.h>

#include "../src/backends.hpp"
#include "aw/win/shell.hpp"
#include "aw/win/win32/wide.hpp"

namespace aw::win {

namespace {

// A bare name is looked for in the Windows folder, then in the system folder,
// and nowhere else: CreateProcessW's own search starts in the folder of the
// program that calls it and the current folder, where anyone able to write
// there could have put a program of that name.
WinResult<std::wstring> full_program_path(const std::string& program) {
    if (program.find_first_of("\\/") != std::string::npos) return widen(program);
    for (const auto folder : {&GetSystemWindowsDirectoryW, &GetSystemDirectoryW}) {
        wchar_t buf[MAX_PATH];
        const UINT n = folder(buf, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) continue;
        std::wstring candidate(buf, n);
        if (!candidate.empty() && candidate.back() != L'\\') candidate.push_back(L'\\');
        candidate += widen(program);
        const DWORD attrs = GetFileAttributesW(candidate.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) return candidate;
    }
    return win_fail(ERROR_FILE_NOT_FOUND);
}

class Win32Shell final : public ShellApi {
public:
    WinResult<void> start_detached(const StartRequest& request) override {
        auto program = full_program_path(request.program);
        if (!program) return win_fail(program.error());
        std::wstring command = widen(build_command_line(narrow(*program), request.args));
        const std::wstring cwd = widen(request.working_dir);
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(program->c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr,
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
