// The system's texts for error codes where errno is the system's own code.
#include <optional>
#include <system_error>

#include "aw/common/system_message.hpp"
#include "trim_blanks.hpp"

namespace aw {

std::string system_error_message(std::uint32_t code) {
    return trim_trailing_blanks(std::system_category().message(static_cast<int>(code)));
}

std::optional<std::int32_t> system_code_of_errno(int) { return std::nullopt; }

}  // namespace aw
