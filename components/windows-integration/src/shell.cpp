#include "aw/win/shell.hpp"

#include "aw/common/command_line.hpp"

namespace aw::win {

namespace {

void append_quoted(std::string& out, std::string_view arg) { append_quoted_argument(out, arg); }

}  // namespace

std::string build_command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string out;
    // The program name is read up to the next blank, or between quotes
    // without escapes; a file name cannot hold a quote.
    if (program.find_first_of(" \t") != std::string_view::npos) {
        out.push_back('"');
        out.append(program);
        out.push_back('"');
    } else {
        out.append(program);
    }
    for (const auto& a : args) {
        out.push_back(' ');
        append_quoted(out, a);
    }
    return out;
}

WinResult<void> reveal_in_explorer(ShellApi& shell, std::string_view path) {
    return shell.start_detached(StartRequest{"explorer.exe", {"/select,", std::string(path)}, {}});
}

}  // namespace aw::win
