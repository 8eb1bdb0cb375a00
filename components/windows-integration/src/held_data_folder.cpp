// The one data folder the program holds, shared by every reach into it.
#include "src/held_data_folder.hpp"

#include <mutex>
#include <utility>

namespace aw::win {

namespace {

struct Held {
    std::mutex mutex;
    std::filesystem::path named;
    std::shared_ptr<const NoLinkFolder> folder;
};

Held& held() {
    // Alive until the process ends: a reach from another thread's last
    // moments never meets a destroyed holder.
    static Held* h = new Held;
    return *h;
}

// The path read lexically, without a separator at its end.
std::filesystem::path plain(const std::filesystem::path& path) {
    std::filesystem::path p = path.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

}  // namespace

void NoLinkFolder::hold_data_folder(const std::filesystem::path& named, NoLinkFolder folder) {
    auto shared = std::make_shared<const NoLinkFolder>(std::move(folder));
    Held& h = held();
    std::lock_guard lock(h.mutex);
    h.named = plain(named);
    h.folder = std::move(shared);
}

void NoLinkFolder::release_data_folder() {
    Held& h = held();
    std::shared_ptr<const NoLinkFolder> gone;
    std::lock_guard lock(h.mutex);
    h.named.clear();
    gone = std::exchange(h.folder, nullptr);
}

namespace detail {

std::optional<HeldPlace> held_place(const std::filesystem::path& path) {
    Held& h = held();
    std::filesystem::path named;
    std::shared_ptr<const NoLinkFolder> folder;
    {
        std::lock_guard lock(h.mutex);
        if (!h.folder) return std::nullopt;
        named = h.named;
        folder = h.folder;
    }
    const std::filesystem::path p = plain(path);
    if (!p.is_absolute() || !same_entry_name(p.root_name(), named.root_name())) return std::nullopt;
    const std::filesystem::path parts = p.relative_path();
    const std::filesystem::path named_parts = named.relative_path();
    auto at = parts.begin();
    const auto end = parts.end();
    for (const auto& part : named_parts) {
        if (at == end || !same_entry_name(*at, part)) return std::nullopt;
        ++at;
    }
    std::filesystem::path below;
    for (; at != end; ++at) below /= *at;
    return HeldPlace{std::move(folder), std::move(below)};
}

}  // namespace detail

}  // namespace aw::win
