#include "lib/folders.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "aw/common/text.hpp"
#include "aw/win/system.hpp"

namespace aw::app {

std::optional<std::string> process_env(std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

namespace {

void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

#ifdef _WIN32
using aw::append_utf8;

#else
// Length of the valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t utf8_length_at(std::string_view s, std::size_t i) {
    const auto c = aw::decode_utf8_at(s, i);
    return c ? c->length : 0;
}
#endif

#ifdef _WIN32
fs::path from_windows_text(const std::string& text) { return path_from_utf8(text); }
#else
std::optional<fs::path> absolute_env(const EnvFn& env, std::string_view name) {
    auto v = env(name);
    if (!v || v->empty()) return std::nullopt;
    fs::path p(*v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}
#endif

}  // namespace

Result<fs::path> local_data_base(const win::SystemApi* system, const EnvFn& env) {
#ifdef _WIN32
    (void)env;
    if (system != nullptr)
        if (auto folder = system->known_folder(win::KnownFolder::LocalAppData)) return from_windows_text(*folder);
    return fail(CoreError::not_found("pasta de dados local do usuário"));
#else
    (void)system;
    // The XDG rule: a relative XDG_DATA_HOME is ignored.
    if (auto xdg = absolute_env(env, "XDG_DATA_HOME")) return *xdg;
    if (auto home = absolute_env(env, "HOME")) return *home / ".local" / "share";
    return fail(CoreError::not_found("pasta de dados local do usuário"));
#endif
}

std::optional<fs::path> parse_user_dirs_documents(std::string_view text, const fs::path& home) {
    std::optional<fs::path> found;
    std::size_t pos = 0;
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
            if (line[i] == '\\' && i + 1 < line.size()) {
                value.push_back(line[++i]);
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value.push_back(line[i]);
            }
        }
        if (!closed) continue;
        std::optional<fs::path> dir;
        if (value.starts_with("$HOME/")) {
            const std::string rest = value.substr(6);
            if (!rest.empty() && rest.find_first_not_of('/') != std::string::npos) dir = home / rest;
        } else if (!value.empty() && value.front() == '/') {
            dir = fs::path(value);
        }
        found = dir;  // the last assignment wins, as in a shell
    }
    return found;
}

std::optional<fs::path> documents_folder(const win::SystemApi* system, const EnvFn& env) {
#ifdef _WIN32
    (void)env;
    if (system == nullptr) return std::nullopt;
    auto folder = system->known_folder(win::KnownFolder::Documents);
    if (!folder) return std::nullopt;
    return from_windows_text(*folder);
#else
    (void)system;
    const auto home = absolute_env(env, "HOME");
    if (!home) return std::nullopt;
    const fs::path config = absolute_env(env, "XDG_CONFIG_HOME").value_or(*home / ".config");
    std::ifstream in(config / "user-dirs.dirs", std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_user_dirs_documents(text, *home);
#endif
}

fs::path reports_folder(const std::optional<fs::path>& documents, const fs::path& data_dir) {
    return documents.value_or(data_dir) / "Ardentwave" / "Relatorios";
}

std::string path_text(const fs::path& path) {
    std::string out;
#ifdef _WIN32
    const std::wstring& w = path.native();
    for (std::size_t i = 0; i < w.size(); ++i) {
        const auto u = static_cast<char32_t>(static_cast<std::uint16_t>(w[i]));
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < w.size()) {
            const auto lo = static_cast<char32_t>(static_cast<std::uint16_t>(w[i + 1]));
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) append_replacement(out);
        else append_utf8(out, u);
    }
#else
    const std::string& s = path.native();
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = utf8_length_at(s, i);
        if (len == 0) {
            append_replacement(out);
            ++i;
        } else {
            out.append(s, i, len);
            i += len;
        }
    }
#endif
    return out;
}

fs::path path_from_utf8(std::string_view text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace aw::app
