// The Xbox app's games: each folder of a drive's XboxGames folder, and the
// executable its MicrosoftGame.config names.
#include "aw/common/win_path.hpp"
#include "aw/win/platform.hpp"
#include "library_scan.hpp"

namespace aw::gaming::detail {

namespace {

// The next `<Executable` element at or after `from`: the tag name must end
// there, so the `<ExecutableList>` that wraps the elements is not one.
std::size_t find_executable_element(std::string_view text, std::size_t from) {
    constexpr std::string_view kTag = "<Executable";
    for (std::size_t at = text.find(kTag, from); at != std::string_view::npos; at = text.find(kTag, at + 1)) {
        const std::size_t end = at + kTag.size();
        if (end == text.size()) return at;
        const char c = text[end];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>') return at;
    }
    return std::string_view::npos;
}

std::optional<std::string> xbox_executable_name(std::string_view config) {
    const std::size_t first = find_executable_element(config, 0);
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view part = config.substr(first + 11);
    if (const std::size_t next = find_executable_element(part, 0); next != std::string_view::npos)
        part = part.substr(0, next);
    constexpr std::string_view kAttr = "Name=\"";
    const std::size_t at = part.find(kAttr);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view value = part.substr(at + kAttr.size());
    if (const std::size_t again = value.find(kAttr); again != std::string_view::npos) value = value.substr(0, again);
    if (const std::size_t quote = value.find('"'); quote != std::string_view::npos) value = value.substr(0, quote);
    return std::string(value);
}

}  // namespace

void scan_xbox(const win::Platform& platform, const FolderRules& rules, std::vector<Game>& out) {
    const auto& system = *platform.system;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const std::string root = std::string(1, letter) + ":\\XboxGames";
        for (const Listed& entry : list_folder(system, root)) {
            const std::string content = join_path(entry.path, "Content");
            if (!is_directory(system, content)) continue;
            // The Xbox app's own folders, which only it (as the system) writes.
            if (!may_be_game_folder(system, rules, content, FolderClaim{.machine = true, .store_layout = true}))
                continue;
            std::optional<std::string> exe;
            if (auto name = xbox_executable_name(read_store_text(system, join_path(content, "MicrosoftGame.config")))) {
                const std::string joined = join_path(content, *name);
                if (is_strictly_inside(content, joined)) exe = joined;
            }
            out.push_back(Game{"xbox:" + entry.name, entry.name, GameSource::Xbox, content, std::move(exe), std::nullopt});
        }
    }
}

}  // namespace aw::gaming::detail
