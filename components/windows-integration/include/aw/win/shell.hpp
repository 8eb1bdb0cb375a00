#pragma once
// Starting things the way the Windows shell does: a detached program
// (CreateProcessW), a verb on a file (ShellExecuteExW: "open", "runas"), and
// the Recycle Bin of all drives (SHQueryRecycleBinW, SHEmptyRecycleBinW).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "aw/win/win_error.hpp"

namespace aw::win {

struct StartRequest {
    // A full path, or a bare name of a program in the Windows folder or the
    // system folder (looked for there only, never in the program's own or the
    // current folder).
    std::string program;
    // Each one argument of the command line (quoted as needed).
    std::vector<std::string> args;
    // Empty: the caller's.
    std::string working_dir;
};

struct RecycleBinInfo {
    std::int64_t bytes = 0;
    std::int64_t items = 0;
};

class ShellApi {
public:
    virtual ~ShellApi() = default;

    // Starts the program detached: nothing is waited for and its handles are
    // closed at once. The Win32 code of a failed start.
    virtual WinResult<void> start_detached(const StartRequest& request) = 0;
    // ShellExecuteExW with the verb ("open", "runas"), the file and its
    // parameters (empty: none), shown normally. 1223 when the user declines
    // an elevation prompt.
    virtual WinResult<void> shell_execute(std::string_view verb, std::string_view file,
                                          std::string_view parameters) = 0;

    // Failures of these two are HRESULTs.
    virtual WinResult<RecycleBinInfo> query_recycle_bin() const = 0;
    // Without confirmation, progress window or sound.
    virtual WinResult<void> empty_recycle_bin() = 0;
};

// One command line as CreateProcessW expects it: the program and arguments,
// each quoted so that the receiver's parser gives it back unchanged.
std::string build_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace aw::win

namespace aw::win {

class SystemApi;

// Opens an Explorer window with the file or folder selected:
// <Windows folder>\explorer.exe "/select," <path>. Explorer is named by its
// full path, so no explorer.exe beside the program or in the working folder
// is started in its place; a "\\?\" prefix is removed from the path, which
// Explorer does not read.
WinResult<void> reveal_in_explorer(ShellApi& shell, const SystemApi& system, std::string_view path);

}  // namespace aw::win
