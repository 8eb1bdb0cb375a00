// The pure rules: approval bytes, command lines, recommendation, and the
// approval backup's JSON forms.
#include <gtest/gtest.h>

#include "aw/startup/startup.hpp"

namespace aw::startup {
namespace {

// ---- approval values -----------------------------------------------------------------

struct ApprovalCase {
    // Used as the generated test name, so it must hold only letters, digits and underscores, as
    // gtest requires of parameter names.
    std::string name;
    // nullopt is a missing registry value and reaches approval_enabled as a null pointer, while an
    // empty vector is a value that is present but holds no bytes.
    std::optional<std::vector<std::uint8_t>> value;
    // The cases expect both a missing value and an empty one to read as enabled.
    bool enabled;
};
// gtest calls this overload when a case fails, so the report shows the case name instead of a byte
// dump of the struct.
void PrintTo(const ApprovalCase& c, std::ostream* os) { *os << c.name; }

class ApprovalRead : public ::testing::TestWithParam<ApprovalCase> {};

// Worked bits: 3 is binary 11 and 1 is binary 1, so the low bit is set and the entry reads
// disabled; 2 is 10 and 6 is 110, so the bit is clear and the entry reads enabled, whatever the
// number of bytes after it.
TEST_P(ApprovalRead, TheLowestBitOfTheFirstByteMeansDisabled) {
    const auto& p = GetParam();
    // &*p.value points into the parameter's own vector, which outlives the call, so the pointer
    // stays valid while approval_enabled reads it.
    EXPECT_EQ(approval_enabled(p.value ? &*p.value : nullptr), p.enabled);
}

// The last argument names each instance after ApprovalCase::name, for example
// Cases/ApprovalRead.Disabled03.
INSTANTIATE_TEST_SUITE_P(Cases, ApprovalRead,
                         ::testing::Values(ApprovalCase{"Disabled03", std::vector<std::uint8_t>{3, 0, 0, 0}, false},
                                           ApprovalCase{"Disabled01", std::vector<std::uint8_t>{1}, false},
                                           ApprovalCase{"Enabled02", std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
                                           ApprovalCase{"Enabled06", std::vector<std::uint8_t>{6, 0, 0}, true},
                                           ApprovalCase{"Empty", std::vector<std::uint8_t>{}, true},
                                           ApprovalCase{"Absent", std::nullopt, true}),
                         [](const ::testing::TestParamInfo<ApprovalCase>& i) { return i.param.name; });

TEST(ApprovalWrite, EnabledAndDisabledAreTwelveBytesInTheSystemsLayout) {
    EXPECT_EQ(startup_approved_enabled_value(), (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // 0x01DA4E0D3A6C1234 as a little-endian file time.
    EXPECT_EQ(startup_approved_disabled_value(0x01DA4E0D3A6C1234),
              (std::vector<std::uint8_t>{3, 0, 0, 0, 0x34, 0x12, 0x6C, 0x3A, 0x0D, 0x4E, 0xDA, 0x01}));
    // A clock before 1970 writes 1970-01-01 (0x019DB1DED53E8000).
    EXPECT_EQ(startup_approved_disabled_value(12345),
              (std::vector<std::uint8_t>{3, 0, 0, 0, 0x00, 0x80, 0x3E, 0xD5, 0xDE, 0xB1, 0x9D, 0x01}));
}

// ---- command lines ----------------------------------------------------------------------

struct ExeCase {
    std::string name;
    std::string command;
    // nullopt means no executable can be taken, as for empty input, input of blanks only, or a
    // pair of empty quotes.
    std::optional<std::string> exe;
};
void PrintTo(const ExeCase& c, std::ostream* os) { *os << c.name; }

class ExecutableOfCommand : public ::testing::TestWithParam<ExeCase> {};

// Worked: in the unquoted case the space in Program Files does not end the path, because the
// result runs up to the first ".exe" in any letter case and keeps the written case (App.EXE). In
// app.executor.cmd the text is cut right after ".exe", giving C:\Tools\app.exe.
TEST_P(ExecutableOfCommand, IsTakenAsTheSystemWouldStartIt) {
    EXPECT_EQ(extract_executable(GetParam().command), GetParam().exe);
}

// Without ".exe" the first blank-separated word is taken, and the Unicode case expects U+3000 and
// U+00A0 to count as blanks both before and after the word. A quote with no closing quote takes
// the rest of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecutableOfCommand,
    ::testing::Values(
        ExeCase{"UnquotedWithArguments", "C:\\Program Files\\App\\App.EXE /min", "C:\\Program Files\\App\\App.EXE"},
        ExeCase{"Quoted", "\"C:\\Program Files\\App\\App.exe\" --tray -x", "C:\\Program Files\\App\\App.exe"},
        ExeCase{"QuotedWithoutClosingQuote", "\"C:\\Apps\\tool", "C:\\Apps\\tool"},
        ExeCase{"EmptyQuotes", "\"\" /x", std::nullopt},
        ExeCase{"ExeInsideALongerWord", "C:\\Tools\\app.executor.cmd run", "C:\\Tools\\app.exe"},
        ExeCase{"NoExeTakesTheFirstWord", "rundll32 shell32.dll,Control_RunDLL", "rundll32"},
        ExeCase{"FirstWordAfterUnicodeBlanks", "\u3000cmd\u00a0/c", "cmd"},
        ExeCase{"Empty", "", std::nullopt},
        ExeCase{"OnlyBlanks", " \t ", std::nullopt}),
    [](const ::testing::TestParamInfo<ExeCase>& i) { return i.param.name; });

// One expansion case: the input text and the exact text expected back.
struct ExpandCase {
    std::string name;
    std::string text;
    std::string expanded;
};
void PrintTo(const ExpandCase& c, std::ostream* os) { *os << c.name; }

class Expansion : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(Expansion, ReplacesOnlyVariablesThatExist) {
    // The lookup passed to expand_environment knows three names: one with a path, one with an
    // empty string, and one with a lone 0xFF byte, which is not valid UTF-8. Every other name is
    // undefined.
    const auto env = [](std::string_view name) -> std::optional<std::string> {
        if (name == "ProgramFiles") return std::string("C:\\Program Files");
        if (name == "EMPTY") return std::string();
        if (name == "BAD") return std::string("\xff");
        return std::nullopt;
    };
    EXPECT_EQ(expand_environment(GetParam().text, env), GetParam().expanded);
}

// Worked, ScanGoesOn case: in %A%ProgramFiles% the first pair encloses A, which is undefined, so
// it stays as written. The scan resumes after that closing percent, and ProgramFiles% then has no
// opening percent of its own. In 100%% the pair encloses an empty name, which the lookup does not
// know, so both percents stay. A value that is not valid text also leaves its reference unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, Expansion,
    ::testing::Values(ExpandCase{"Defined", "%ProgramFiles%\\App\\app.exe", "C:\\Program Files\\App\\app.exe"},
                      ExpandCase{"Undefined", "%UNDEFINED%\\app.exe", "%UNDEFINED%\\app.exe"},
                      ExpandCase{"EmptyValue", "a%EMPTY%b", "ab"},
                      ExpandCase{"NotValidText", "%BAD%x", "%BAD%x"},
                      ExpandCase{"NoClosingPercent", "50% %ProgramFiles", "50% %ProgramFiles"},
                      ExpandCase{"ScanGoesOnAfterTheClosingPercent", "%A%ProgramFiles%", "%A%ProgramFiles%"},
                      ExpandCase{"TwoVariables", "%ProgramFiles%;%ProgramFiles%", "C:\\Program Files;C:\\Program Files"},
                      ExpandCase{"DoublePercent", "100%%", "100%%"}),
    [](const ::testing::TestParamInfo<ExpandCase>& i) { return i.param.name; });

struct RecommendCase {
    std::string name;
    // The three texts are matched as separate fields, so letters split between the entry name and
    // the executable do not join into a keep word.
    std::string entry, exe, publisher;
    bool keep;
};
void PrintTo(const RecommendCase& c, std::ostream* os) { *os << c.name; }

class Recommendation : public ::testing::TestWithParam<RecommendCase> {};

// The cases expect a keep word to match anywhere inside a longer name, in any letter case
// including accented capitals, and in any of the three fields: a path segment of the executable, a
// shortcut name and a publisher all count.
TEST_P(Recommendation, KeepsSecurityDriversSyncAndBackup) {
    const auto& p = GetParam();
    EXPECT_EQ(startup_recommendation(p.entry, p.exe, p.publisher), p.keep ? kKeepRecommendation : kOptionalRecommendation);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Recommendation,
    ::testing::Values(RecommendCase{"WordInsideALongerName", "XintelliPoint", "", "", true},
                      RecommendCase{"PublisherInCapitals", "Helper", "C:\\h.exe", "ACME AUDIO Labs", true},
                      RecommendCase{"ExecutablePath", "Tray", "C:\\Program Files\\NVIDIA Corporation\\x.exe", "", true},
                      RecommendCase{"OneDriveShortcut", "OneDrive.lnk", "", "", true},
                      RecommendCase{"CapitalsAroundAccents", "MÍDIA BACKUP", "", "", true},
                      RecommendCase{"NothingToKeep", "Spotify", "C:\\Spotify.exe", "Spotify AB", false},
                      RecommendCase{"WordsAreNotJoinedAcrossFields", "vp", "n.exe", "", false}),
    [](const ::testing::TestParamInfo<RecommendCase>& i) { return i.param.name; });

// ---- the approval backup as journalled --------------------------------------------------------

struct BackupCase {
    std::string name;
    std::string json;
    // nullopt means reading must fail with the text in error.
    std::optional<ApprovedBackup> backup;
    // Compared verbatim, so any change to the reader's messages must be copied here. It is empty
    // whenever backup is set.
    std::string error;
};
void PrintTo(const BackupCase& c, std::ostream* os) { *os << c.name; }

class BackupReading : public ::testing::TestWithParam<BackupCase> {};

// Two shapes are accepted. The first is an object with id and an optional value; other keys are
// ignored, and a null or absent value both give nullopt. The second is an array of exactly two
// elements, id then value.
TEST_P(BackupReading, AcceptsTheObjectAndTheTwoElementArray) {
    const auto& p = GetParam();
    // Every JSON literal here is well formed, so the parse result is dereferenced without a check;
    // only approved_backup_from_json is expected to fail.
    const auto r = approved_backup_from_json(*parse_ordered_json_strict(p.json));
    if (p.backup) {
        // The ASSERT above ends the test before *r could be read from a failed result.
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, *p.backup);
    } else {
        // r.error() is only read after the ASSERT has shown that the result is a failure.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), p.error);
    }
}

// Each byte must lie in 0..255: 256 and -1 both fail, and the message quotes the offending
// integer.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupReading,
    ::testing::Values(
        BackupCase{"Object", R"({"id":"user_run|A","value":[3,0,255]})",
                   ApprovedBackup{"user_run|A", std::vector<std::uint8_t>{3, 0, 255}}, ""},
        BackupCase{"NullValue", R"({"id":"user_run|A","value":null})", ApprovedBackup{"user_run|A", std::nullopt}, ""},
        BackupCase{"AbsentValueAndOtherKeys", R"({"x":1,"id":"user_run|A"})", ApprovedBackup{"user_run|A", std::nullopt},
                   ""},
        BackupCase{"Array", R"(["user_run|A",[2]])", ApprovedBackup{"user_run|A", std::vector<std::uint8_t>{2}}, ""},
        BackupCase{"ArrayWithNull", R"(["user_run|A",null])", ApprovedBackup{"user_run|A", std::nullopt}, ""},
        BackupCase{"ShortArray", R"(["user_run|A"])", std::nullopt,
                   "invalid length 1, expected struct ApprovedBackup with 2 elements"},
        BackupCase{"LongArray", R"(["a",null,1])", std::nullopt,
                   "invalid length 3, expected struct ApprovedBackup with 2 elements"},
        BackupCase{"MissingId", R"({"value":[1]})", std::nullopt, "missing field `id`"},
        BackupCase{"ByteOutOfRange", R"({"id":"a","value":[256]})", std::nullopt,
                   "invalid value: integer `256`, expected u8"},
        BackupCase{"NegativeByte", R"({"id":"a","value":[-1]})", std::nullopt,
                   "invalid value: integer `-1`, expected u8"},
        BackupCase{"IdNotText", R"({"id":7})", std::nullopt, "invalid type: integer `7`, expected a string"},
        BackupCase{"ValueNotAList", R"({"id":"a","value":"03"})", std::nullopt,
                   R"(invalid type: string "03", expected a sequence)"},
        BackupCase{"OnlyTheId", R"({"id":"a"})", ApprovedBackup{"a", std::nullopt}, ""},
        BackupCase{"NotAnObject", "true", std::nullopt, "invalid type: boolean `true`, expected struct ApprovedBackup"}),
    [](const ::testing::TestParamInfo<BackupCase>& i) { return i.param.name; });

// Writing always emits both keys, id first, and writes a missing value as null rather than leaving
// it out, although reading also accepts an object with no value key.
TEST(BackupJson, IsWrittenWithIdThenValue) {
    EXPECT_EQ(to_compact(approved_backup_json({"user_run|A", std::vector<std::uint8_t>{2, 0}})),
              R"({"id":"user_run|A","value":[2,0]})");
    EXPECT_EQ(to_compact(approved_backup_json({"user_run|A", std::nullopt})), R"({"id":"user_run|A","value":null})");
}

}  // namespace
}  // namespace aw::startup
