// ARDENTWAVE_LOG as the Linux build reads it: bytes that may not be UTF-8.
#include <gtest/gtest.h>

#include "aw/common/log.hpp"
#include "aw/test_support/environment.hpp"
#include "lib/logging.hpp"

namespace aw::app {
namespace {

using aw::log::Level;
using test_support::remove_environment_variable;
using test_support::set_environment_variable;

// Each from_environment call reads the variable as it is at that moment, so the filter changes
// with every set or remove between the calls.
TEST(FilterEnvironment, ReadsArdentwaveLog) {
    set_environment_variable("ARDENTWAVE_LOG", "debug");
    EXPECT_TRUE(LogFilter::from_environment().enabled(Level::Debug, "aw_win::pdh"));
    set_environment_variable("ARDENTWAVE_LOG", "debug,\xFF");  // not UTF-8: "info"
    // A byte that is not UTF-8 discards the whole value, its valid "debug" part included, rather
    // than only the bad entry.
    EXPECT_FALSE(LogFilter::from_environment().enabled(Level::Debug, "aw_win::pdh"));
    EXPECT_TRUE(LogFilter::from_environment().enabled(Level::Info, "aw_win::pdh"));
    // A set but empty value differs from an absent one: here even Error is off.
    set_environment_variable("ARDENTWAVE_LOG", "");
    EXPECT_FALSE(LogFilter::from_environment().enabled(Level::Error, "ardentwave_lib"));
    // With the variable gone, the filter falls back to Info.
    remove_environment_variable("ARDENTWAVE_LOG");
    EXPECT_TRUE(LogFilter::from_environment().enabled(Level::Info, "aw_x"));
    EXPECT_FALSE(LogFilter::from_environment().enabled(Level::Debug, "aw_x"));
}

}  // namespace
}  // namespace aw::app
