// Folders on Windows: known folders from the system, paths in UTF-16.
#include "lib/folders.hpp"

#include "aw/common/text.hpp"
#include "aw/win/system.hpp"

namespace aw::app {

namespace {

void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// The known folder's text is taken as UTF-8 through path_from_utf8.
fs::path from_windows_text(const std::string& text) { return path_from_utf8(text); }

}  // namespace

Result<fs::path> local_data_base(const win::SystemApi* system, const EnvFn&) {
    // A null system has no known folders to ask, so the result is NotFound.
    if (system != nullptr)
        if (auto folder = system->known_folder(win::KnownFolder::LocalAppData)) return from_windows_text(*folder);
    return fail(CoreError::not_found("pasta de dados local do usuário"));
}

std::optional<fs::path> documents_folder(const win::SystemApi* system, const EnvFn&) {
    if (system == nullptr) return std::nullopt;
    auto folder = system->known_folder(win::KnownFolder::Documents);
    if (!folder) return std::nullopt;
    return from_windows_text(*folder);
}

std::string path_text(const fs::path& path) {
    std::string out;
    const std::wstring& w = path.native();
    for (std::size_t i = 0; i < w.size(); ++i) {
        // The cast through uint16_t reads each wchar_t as an unsigned 16-bit unit before it is
        // widened.
        const auto u = static_cast<char32_t>(static_cast<std::uint16_t>(w[i]));
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, and both units are consumed.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < w.size()) {
            const auto lo = static_cast<char32_t>(static_cast<std::uint16_t>(w[i + 1]));
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        // An unpaired surrogate becomes one replacement instead of being encoded. This covers a
        // high unit at the end or before a non-low unit, and a lone low unit.
        if (u >= 0xD800 && u <= 0xDFFF) append_replacement(out);
        else append_utf8(out, u);
    }
    return out;
}

}  // namespace aw::app
