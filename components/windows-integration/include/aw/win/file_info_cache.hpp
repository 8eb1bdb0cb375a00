#pragma once
// Version resources and signature results kept per file. A startup listing
// reads both for every entry, and Windows verifies a signature anew on each
// call; a file that keeps its path, size and modification time keeps its
// answers, so they are asked of Windows once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "aw/win/files.hpp"

namespace aw::win {

struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the file system's own units
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The file's stamp; none when it cannot be read (then nothing is kept).
using FileStampFn = std::function<std::optional<FileStamp>(std::string_view path)>;

// The stamp of a path this program can open directly (the Windows build's
// paths), through the standard library.
std::optional<FileStamp> local_file_stamp(std::string_view path);

// `inner` behind a cache keyed by path (as given), size and modification time.
std::shared_ptr<FileInfoApi> cache_file_info(std::shared_ptr<FileInfoApi> inner, FileStampFn stamp);

}  // namespace aw::win
