// Folders: the parts that are the same on both platforms; the rest is in
// folders_win32.cpp and folders_posix.cpp.
#include "lib/folders.hpp"

#include <algorithm>
#include <cstdlib>

namespace aw::app {

// Copies the name into a std::string because a string_view need not be NUL-terminated, and returns
// a copy of the value rather than the pointer getenv hands back.
std::optional<std::string> process_env(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

// Every line that parses replaces the result. A line whose value is relative or only the home
// folder resets it to none, because found is assigned even when dir is empty.
std::optional<fs::path> parse_user_dirs_documents(std::string_view text, const fs::path& home) {
    std::optional<fs::path> found;
    std::size_t pos = 0;
    // The <= reads a last line that has no trailing newline. When the text ends in a newline, the
    // final pass sees an empty line and skips it.
    while (pos <= text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        // A double-quoted value with backslash escapes.
        if (line.empty() || line.front() != '"') continue;
        std::string value;
        bool closed = false;
        for (std::size_t i = 1; i < line.size(); ++i) {
            // A backslash takes the next character literally. A backslash in the last position is
            // kept as is, and the quote is then left unclosed.
            if (line[i] == '\\' && i + 1 < line.size()) {
                value.push_back(line[++i]);
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value.push_back(line[i]);
            }
        }
        // An unterminated quote leaves the result from earlier lines untouched.
        if (!closed) continue;
        std::optional<fs::path> dir;
        if (value.starts_with("$HOME/")) {
            const std::string rest = value.substr(6);
            // "$HOME/" followed by nothing or only slashes names the home folder itself and gives
            // none; "$HOME/Documents" gives home / "Documents".
            if (!rest.empty() && rest.find_first_not_of('/') != std::string::npos) dir = home / rest;
        } else if (!value.empty() && value.front() == '/') {
            dir = fs::path(value);
        }
        found = dir;  // the last assignment wins, as in a shell
    }
    return found;
}

fs::path reports_folder(const std::optional<fs::path>& documents, const fs::path& data_dir) {
    // Falls back to the data folder when no documents folder is known; a documents folder of
    // /home/u/Docs gives /home/u/Docs/Ardentwave/Relatorios.
    return documents.value_or(data_dir) / "Ardentwave" / "Relatorios";
}

fs::path path_from_utf8(std::string_view text) {
    // Casting the bytes to char8_t makes fs::path read them as UTF-8 rather than in the native
    // narrow encoding.
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace aw::app
