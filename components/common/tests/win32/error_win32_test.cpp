// The system's texts on a Windows whose language is not English.
#include <gtest/gtest.h>
#include <windows.h>

#include "aw/common/error.hpp"
#include "aw/common/text.hpp"

namespace aw {
namespace {

// Run once more by ctest on a Wine in Brazilian Portuguese (LANG=pt_BR.UTF-8),
// where the ANSI code page would turn "não" into "n\uFFFDo".
TEST(IoErrorText, APortugueseSystemsTextKeepsItsAccents) {
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) != LANG_PORTUGUESE)
        GTEST_SKIP() << "the system's language is not Portuguese";
    const IoError e = IoError::from_os(2);
    EXPECT_TRUE(valid_utf8(e.message)) << e.message;
    EXPECT_EQ(e.message.find("\xEF\xBF\xBD"), std::string::npos) << e.message;
    EXPECT_NE(e.message.find("n\xC3\xA3o"), std::string::npos) << "\"não\" in UTF-8: " << e.message;
    EXPECT_EQ(e.message.back(), '.') << e.message;
}

}  // namespace
}  // namespace aw
