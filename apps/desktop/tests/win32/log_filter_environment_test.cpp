// ARDENTWAVE_LOG as the Windows build reads it: UTF-16 that may not be Unicode.
#include <gtest/gtest.h>

#include <cstdlib>

#include "aw/common/log.hpp"
#include "lib/logging.hpp"

namespace aw::app {
namespace {

using aw::log::Level;

void set_env(const wchar_t* assignment) { _wputenv(assignment); }

TEST(FilterEnvironment, ReadsArdentwaveLog) {
    set_env(L"ARDENTWAVE_LOG=debug");
    EXPECT_TRUE(LogFilter::from_environment().enabled(Level::Debug, "aw_win::pdh"));
    set_env(L"ARDENTWAVE_LOG=\xD800x");  // an unpaired surrogate is not Unicode
    EXPECT_FALSE(LogFilter::from_environment().enabled(Level::Debug, "aw_win::pdh"));
    EXPECT_TRUE(LogFilter::from_environment().enabled(Level::Info, "aw_win::pdh"));
    set_env(L"ARDENTWAVE_LOG=");  // removes it
    EXPECT_TRUE(LogFilter::from_environment().enabled(Level::Info, "aw_x"));
    EXPECT_FALSE(LogFilter::from_environment().enabled(Level::Debug, "aw_x"));
    // (A set but empty variable cannot be made through the C runtime here.)
}

}  // namespace
}  // namespace aw::app
