/*
 * Wraps a FileInfoApi with a cache, per path, of its version blocks and trust results, reset
 * whenever the stamp that a supplied function gives for the file changes. When no stamp can be
 * had, the call goes straight to the wrapped API and nothing is cached. Failed version reads are
 * cached as well, so the same error comes back until the file changes. local_file_stamp offers a
 * stamp built from a host file's size and modification time.
 */
#include "aw/win/file_info_cache.hpp"

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace aw::win {

namespace {

// Hands out a cached version block; the block is only read.
class SharedVersionResource final : public VersionResource {
public:
    // Lets each caller own a unique_ptr while the block itself stays shared with the cache and any
    // other wrappers.
    explicit SharedVersionResource(std::shared_ptr<const VersionResource> block) : block_(std::move(block)) {}
    std::optional<std::vector<std::uint8_t>> query_bytes(std::string_view sub_block) const override {
        return block_->query_bytes(sub_block);
    }
    std::optional<std::u16string> query_text(std::string_view sub_block) const override {
        return block_->query_text(sub_block);
    }

private:
    std::shared_ptr<const VersionResource> block_;
};

class CachedFileInfo final : public FileInfoApi {
public:
    CachedFileInfo(std::shared_ptr<FileInfoApi> inner, FileStampFn stamp)
        : inner_(std::move(inner)), stamp_(std::move(stamp)) {}

    // The lock is held across the inner read, so concurrent callers for any path wait for it.
    WinResult<std::unique_ptr<VersionResource>> version_resource(std::string_view path) const override {
        const auto stamp = stamp_(path);
        if (!stamp) return inner_->version_resource(path);
        std::lock_guard lock(mutex_);
        Entry& e = entry(path, *stamp);
        if (!e.version) {
            auto read = inner_->version_resource(path);
            if (read)
                e.version = std::shared_ptr<const VersionResource>(std::move(*read));
            else
                e.version = std::unexpected(read.error());
        }
        // A cached failure is replayed as the same error.
        if (!*e.version) return std::unexpected(e.version->error());
        return std::unique_ptr<VersionResource>(new SharedVersionResource(**e.version));
    }

    std::int32_t verify_trust(std::string_view path) const override {
        const auto stamp = stamp_(path);
        if (!stamp) return inner_->verify_trust(path);
        std::lock_guard lock(mutex_);
        Entry& e = entry(path, *stamp);
        // The trust result is cached the first time and reused until the stamp changes.
        if (!e.trust) e.trust = inner_->verify_trust(path);
        return *e.trust;
    }

private:
    struct Entry {
        FileStamp stamp;
        std::optional<WinResult<std::shared_ptr<const VersionResource>>> version;
        std::optional<std::int32_t> trust;
    };

    // The path's entry, emptied when the file changed since.
    Entry& entry(std::string_view path, const FileStamp& stamp) const {
        Entry& e = entries_[std::string(path)];
        if (e.stamp != stamp) e = Entry{stamp, std::nullopt, std::nullopt};
        return e;
    }

    std::shared_ptr<FileInfoApi> inner_;
    FileStampFn stamp_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace

// The path's bytes are taken as UTF-8; a failure of either query gives nullopt, which turns
// caching off for that call.
std::optional<FileStamp> local_file_stamp(std::string_view path) {
    std::error_code ec;
    const std::filesystem::path p(std::u8string(path.begin(), path.end()));
    const auto size = std::filesystem::file_size(p, ec);
    if (ec) return std::nullopt;
    const auto modified = std::filesystem::last_write_time(p, ec);
    if (ec) return std::nullopt;
    // The time is the clock's raw tick count, only compared for equality.
    return FileStamp{size, static_cast<std::int64_t>(modified.time_since_epoch().count())};
}

std::shared_ptr<FileInfoApi> cache_file_info(std::shared_ptr<FileInfoApi> inner, FileStampFn stamp) {
    return std::make_shared<CachedFileInfo>(std::move(inner), std::move(stamp));
}

}  // namespace aw::win
