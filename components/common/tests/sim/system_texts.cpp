#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "system_texts.hpp"

namespace aw::testing {

void expect_as_the_systems_table(const std::string& message, std::int32_t code) {
    EXPECT_EQ(message, std::strerror(code));
}

void expect_the_systems_folder_errors(const IoError& missing, const IoError& denied) {
    EXPECT_EQ(missing.os_code, ENOENT);
    EXPECT_EQ(missing.message, std::strerror(ENOENT));
    EXPECT_EQ(denied.os_code, EACCES);
    EXPECT_EQ(denied.message, std::strerror(EACCES));
}

}  // namespace aw::testing
