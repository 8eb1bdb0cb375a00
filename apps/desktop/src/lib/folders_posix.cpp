// Folders on Linux: the XDG rules, paths as the bytes the system keeps.
#include "lib/folders.hpp"

#include <fstream>
#include <iterator>

#include "aw/common/text.hpp"

namespace aw::app {

namespace {

// These three bytes stand in for each byte of a path that starts no valid sequence.
void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// Length of the valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t utf8_length_at(std::string_view s, std::size_t i) {
    const auto c = aw::decode_utf8_at(s, i);
    return c ? c->length : 0;
}

// Treats an empty or relative value like an unset one, so callers fall through to their next
// choice.
std::optional<fs::path> absolute_env(const EnvFn& env, std::string_view name) {
    auto v = env(name);
    if (!v || v->empty()) return std::nullopt;
    fs::path p(*v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

}  // namespace

Result<fs::path> local_data_base(const win::SystemApi*, const EnvFn& env) {
    // The XDG rule: a relative XDG_DATA_HOME is ignored.
    if (auto xdg = absolute_env(env, "XDG_DATA_HOME")) return *xdg;
    // With HOME=/home/u and no absolute XDG_DATA_HOME this gives /home/u/.local/share; with
    // neither, the result is NotFound.
    if (auto home = absolute_env(env, "HOME")) return *home / ".local" / "share";
    return fail(CoreError::not_found("pasta de dados local do usuário"));
}

std::optional<fs::path> documents_folder(const win::SystemApi*, const EnvFn& env) {
    const auto home = absolute_env(env, "HOME");
    // Without an absolute HOME no "$HOME/" value could be resolved, so none is returned before any
    // file is read.
    if (!home) return std::nullopt;
    const fs::path config = absolute_env(env, "XDG_CONFIG_HOME").value_or(*home / ".config");
    // A missing or unreadable user-dirs.dirs means no documents folder. Binary mode keeps the
    // file's bytes unchanged.
    std::ifstream in(config / "user-dirs.dirs", std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_user_dirs_documents(text, *home);
}

std::string path_text(const fs::path& path) {
    std::string out;
    const std::string& s = path.native();
    out.reserve(s.size());
    // Copies each valid UTF-8 sequence whole. Each byte that starts no sequence becomes one
    // replacement, and the scan resumes at the next byte.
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
    return out;
}

}  // namespace aw::app
