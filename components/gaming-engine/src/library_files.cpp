// The game library's reads through the platform: store files with a size
// bound, folder listings and registry texts.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "aw/common/text.hpp"
#include "aw/common/win_path.hpp"
#include "aw/win/registry.hpp"
#include "aw/win/system.hpp"
#include "library_scan.hpp"

namespace aw::gaming::detail {

namespace fs = std::filesystem;

namespace {

// Store files are a few KB; anything this large is not one and is not loaded.
constexpr std::uintmax_t kMaxStoreFileBytes = 1 << 20;

}  // namespace

bool is_directory(const win::SystemApi& system, std::string_view path) {
    auto local = system.local_path(path);
    std::error_code ec;
    return local && fs::is_directory(*local, ec);
}

bool is_regular_file(const win::SystemApi& system, std::string_view path) {
    auto local = system.local_path(path);
    std::error_code ec;
    return local && fs::is_regular_file(*local, ec);
}

bool is_missing(const win::SystemApi& system, std::string_view path) {
    auto local = system.local_path(path);
    std::error_code ec;
    return local && fs::symlink_status(*local, ec).type() == fs::file_type::not_found;
}

std::string read_store_text(const win::SystemApi& system, std::string_view path) {
    auto local = system.local_path(path);
    if (!local) return {};
    std::error_code ec;
    const auto size = fs::file_size(*local, ec);
    if (ec || size > kMaxStoreFileBytes) return {};
    std::ifstream in(*local, std::ios::binary);
    if (!in) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // A file that grew after the size was read is cut at the bound, never read past it.
    if (!valid_utf8(text)) return {};
    return text;
}

std::vector<Listed> list_folder(const win::SystemApi& system, std::string_view folder) {
    std::vector<Listed> out;
    auto local = system.local_path(folder);
    if (!local) return out;
    std::error_code ec;
    fs::directory_iterator it(*local, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        auto path = system.windows_path(it->path());
        if (!path) continue;
        const std::string_view name = path_file_name(*path);
        if (name.empty()) continue;
        std::error_code dir_ec;
        out.push_back({std::string(name), *path, it->is_directory(dir_ec)});
    }
    return out;
}

std::optional<std::string> reg_text(const win::RegistryKey& key, std::string_view name) {
    auto v = key.read_text(name);
    if (!v) return std::nullopt;
    std::string text = std::move(*v);
    // The strings of a REG_MULTI_SZ come out one per line.
    std::replace(text.begin(), text.end(), '\0', '\n');
    return text;
}

}  // namespace aw::gaming::detail
