// The log on Windows: UTF-16 environment, creation times from _wstat64.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdlib>

#include "aw/common/utf16.hpp"
#include "lib/logging.hpp"
#include "lib/logging_platform.hpp"

namespace aw::app {

namespace log_platform {

namespace {

// UTF-16 to UTF-8; none for an unpaired surrogate.
std::optional<std::string> utf8_from_wide(std::wstring_view w) {
    return utf16_to_utf8_strict(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

}  // namespace

std::optional<std::string> environment_value(std::string_view name) {
    const std::wstring wide(name.begin(), name.end());
    const wchar_t* raw = _wgetenv(wide.c_str());
    if (raw == nullptr) return std::nullopt;
    return utf8_from_wide(raw);
}

}  // namespace log_platform

std::optional<TimePoint> file_creation_time(const std::filesystem::path& file) {
    using namespace std::chrono;
    // On Windows st_ctime is the creation time (whole seconds).
    struct _stat64 st {};
    if (_wstat64(file.c_str(), &st) != 0) return std::nullopt;
    return system_clock::from_time_t(static_cast<std::time_t>(st.st_ctime));
}

}  // namespace aw::app
