/*
 * Checks the logging facade. With no sink installed, a call is dropped without effect. A live
 * CaptureSink receives each record with its level, its target, and its fields as a JSON object
 * whose first key is the message, followed by the fields in call order. append_fields_json escapes
 * control characters, writes NaN as null and replaces invalid UTF-8.
 */
#include <gtest/gtest.h>

#include <limits>

#include "aw/common/log.hpp"

namespace aw::log {
namespace {

TEST(LogFacade, DiscardsWithoutSinkAndCapturesWithOne) {
    ASSERT_EQ(current_sink(), nullptr);
    info("aw_test", "ninguém ouve");  // no sink: nothing happens, nothing crashes
    {
        // Constructing the capture makes it the current sink for this scope; after it is
        // destroyed, no sink is current again.
        CaptureSink capture;
        std::string owned = "C:\\Temp\\\"x\"";
        // Fields mix an owned string with quotes and backslashes, negative and unsigned integers,
        // and a bool; each keeps its JSON type in the record.
        warn("aw_snapshot", "falha", {{"e", owned}, {"id", "op-1-0"}, {"n", -3}, {"u", 7u}, {"ok", true}});
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, Level::Warn);
        EXPECT_EQ(records[0].target, "aw_snapshot");
        EXPECT_EQ(records[0].fields_json,
                  R"({"message":"falha","e":"C:\\Temp\\\"x\"","id":"op-1-0","n":-3,"u":7,"ok":true})");
    }
    EXPECT_EQ(current_sink(), nullptr);
}

TEST(LogFacade, FieldJsonEscapesControlsAndNonFinite) {
    std::string out;
    const Field fields[] = {{"nan", std::numeric_limits<double>::quiet_NaN()},
                            {"x", 1.5},
                            {"ctl", std::string_view("a\x01\n", 3)},
                            {"bad", "\xFF"}};
    append_fields_json(out, "m", fields);
    EXPECT_EQ(out, "{\"message\":\"m\",\"nan\":null,\"x\":1.5,\"ctl\":\"a\\u0001\\n\",\"bad\":\"\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace aw::log
