/*
 * Checks the Windows integration layer's pure helpers against fixed inputs: decoding registry
 * values to text or numbers, the in-memory registry built from a JSON document, the JSON form of a
 * value, UTF-8/UTF-16 conversion and command-line quoting. Table tests pair each input with the
 * exact result or error code. Each registry test builds a fresh registry and drives it through
 * open, enumerate, set, delete and tree removal, so no test depends on another's changes.
 */
#include <gtest/gtest.h>

#include "aw/win/memory_registry.hpp"
#include "aw/win/shell.hpp"
#include "src/utf16.hpp"

namespace aw::win {
namespace {

// Lays out each UTF-16 unit little-endian, low byte first, so "ab" becomes {'a',0,'b',0}. A
// literal reaches the string_view through its pointer and so ends at its first NUL; cases that
// need embedded NULs build a std::u16string with an explicit length.
std::vector<std::uint8_t> bytes16(std::u16string_view s) {
    std::vector<std::uint8_t> out;
    for (char16_t u : s) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

// ---- typed reads -----------------------------------------------------------------

struct TextCase {
    // Label used as the gtest instance name, through both the name generator and PrintTo.
    const char* name;
    RegValue value;
    // Either the decoded UTF-8 string or the exact failure the decoder must return.
    WinResult<std::string> expected;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class RegValueText : public ::testing::TestWithParam<TextCase> {};

// Compares whole results, so a case passes only when both the value and the error state match.
TEST_P(RegValueText, DecodesOnlyTextTypes) { EXPECT_EQ(reg_value_text(GetParam().value), GetParam().expected); }

// Worked cases: trailing NULs are stripped however many there are, and a missing terminator is
// accepted. A lone trailing byte of an odd length is dropped, so {'a',0,'b'} gives "a".
// REG_MULTI_SZ keeps its inner separators but loses the final pair, an unpaired 0xDC00 unit is
// replaced, and REG_EXPAND_SZ comes back unexpanded. DWORD and binary data fail with
// unsupported_type whatever their bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, RegValueText,
    ::testing::Values(
        TextCase{"Sz", {"", reg::sz, bytes16(u"Windows\0")}, std::string("Windows")},
        TextCase{"ExpandSzNotExpanded", {"", reg::expand_sz, bytes16(u"%windir%\\x\0")}, std::string("%windir%\\x")},
        TextCase{"ManyTrailingNuls", {"", reg::sz, bytes16(std::u16string(u"ab") + std::u16string(3, u'\0'))},
                 std::string("ab")},
        TextCase{"NoTerminator", {"", reg::sz, bytes16(u"ab")}, std::string("ab")},
        TextCase{"OddByteIgnored", {"", reg::sz, {'a', 0, 'b'}}, std::string("a")},
        TextCase{"MultiSzKeepsInnerNuls", {"", reg::multi_sz, bytes16(std::u16string(u"a\0b\0\0", 5))},
                 std::string("a\0b", 3)},
        TextCase{"InvalidUnitReplaced", {"", reg::sz, bytes16(std::u16string{u'x', char16_t(0xDC00), u'\0'})},
                 std::string("x\xEF\xBF\xBD")},
        TextCase{"Empty", {"", reg::sz, {}}, std::string()},
        TextCase{"DwordIsNotText", {"", reg::dword, {1, 0, 0, 0}}, win_fail(codes::unsupported_type)},
        TextCase{"BinaryIsNotText", {"", reg::binary, {0x41, 0}}, win_fail(codes::unsupported_type)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegValueDword, OnlyDwordReadsAsANumber) {
    // The DWORD bytes are little-endian: {0x1C,0x11,0,0} is 0x111C, which is 4380.
    EXPECT_EQ(reg_value_dword({"", reg::dword, {0x1C, 0x11, 0, 0}}), 4380u);
    // A QWORD is refused by its type even though its low four bytes would fit.
    EXPECT_EQ(reg_value_dword({"", reg::qword, {1, 0, 0, 0, 0, 0, 0, 0}}), win_fail(codes::unsupported_type));
    EXPECT_EQ(reg_value_dword({"", reg::sz, bytes16(u"1\0")}), win_fail(codes::unsupported_type));
    // A DWORD with only two bytes is invalid_data; it is not padded with zeros.
    EXPECT_EQ(reg_value_dword({"", reg::dword, {1, 2}}), win_fail(codes::invalid_data));
}

// ---- the JSON-held registry ------------------------------------------------------------

constexpr std::string_view kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Each key path, prefixed by its hive abbreviation, maps to an array of [name, type, data]
// triples, and an empty array is a key with no values. Uninstall appears only as a prefix of its
// subkeys, and the HKLM Run key has its own value, so the tests can tell the hives apart.
json run_doc() {
    return json{
        {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
         {{"Zeta", "REG_SZ", "z.exe"}, {"Alpha", "REG_EXPAND_SZ", "%windir%\\a.exe"}, {"Count", "REG_DWORD", 7}}},
        {"HKCU\\Software\\Valve\\Steam", {{"SteamPath", "REG_SZ", "c:/program files (x86)/steam"}}},
        {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\b", json::array()},
        {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A\\deep", json::array()},
        {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", {{"SecurityHealth", "REG_SZ", "x"}}},
    };
}

TEST(MemoryRegistry, KeysAndValueNamesIgnoreLetterCase) {
    auto reg = make_memory_registry(run_doc());
    // The path differs in letter case from run_doc, and so does the value name below, so a
    // case-sensitive lookup would fail here.
    auto key = reg->open_key(Hive::CurrentUser, "SOFTWARE\\valve\\STEAM", KeyAccess::Read);
    ASSERT_TRUE(key);
    EXPECT_EQ((*key)->read_text("steampath"), "c:/program files (x86)/steam");
    // A missing value and a missing key both report file_not_found.
    EXPECT_EQ((*key)->read_text("Missing"), win_fail(codes::file_not_found));
    EXPECT_EQ(reg->open_key(Hive::CurrentUser, "Software\\Nope", KeyAccess::Read).error(), codes::file_not_found);
    // Hives are separate.
    EXPECT_FALSE(reg->open_key(Hive::LocalMachine, "Software\\Valve\\Steam", KeyAccess::Read));
}

TEST(MemoryRegistry, ValuesEnumerateInStoredOrderSubkeysByName) {
    auto reg = make_memory_registry(run_doc());
    auto run = reg->open_key(Hive::CurrentUser, kRun, KeyAccess::Read);
    ASSERT_TRUE(run);
    std::vector<std::string> names;
    // Walks the indexes upward until the first failure, which must be no_more_items and not some
    // other error.
    for (std::uint32_t i = 0;; ++i) {
        auto v = (*run)->enum_value(i);
        if (!v) {
            EXPECT_EQ(v.error(), codes::no_more_items);
            break;
        }
        names.push_back(v->name);
    }
    // Values keep their stored order from the JSON array and are not sorted, so Zeta comes before
    // Alpha.
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "Alpha", "Count"}));

    // "Uninstall" exists only through its subkeys; "A" only through "A\deep".
    auto un = reg->open_key(Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", KeyAccess::Read);
    ASSERT_TRUE(un);
    // Subkeys come back sorted by name, and "A" exists as an implied key because of its own subkey
    // "A\deep".
    EXPECT_EQ((*un)->enum_subkey(0), "A");
    EXPECT_EQ((*un)->enum_subkey(1), "b");
    EXPECT_EQ((*un)->enum_subkey(2), win_fail(codes::no_more_items));
    // An implied key has no values of its own.
    EXPECT_EQ((*un)->enum_value(0), win_fail(codes::no_more_items));
}

TEST(MemoryRegistry, SetReplacesInPlaceAndDeleteReportsMissingValues) {
    auto reg = make_memory_registry(run_doc());
    auto run = reg->open_key(Hive::CurrentUser, kRun, KeyAccess::AllAccess);
    ASSERT_TRUE(run);
    // Writing to "alpha" overwrites the existing "Alpha" entry and does not append a new one.
    ASSERT_TRUE((*run)->set_text("alpha", "novo.exe"));
    EXPECT_EQ((*run)->enum_value(1)->name, "Alpha") << "the name keeps its first spelling and place";
    EXPECT_EQ((*run)->read_text("ALPHA"), "novo.exe");
    const std::vector<std::uint8_t> approval{3, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Binary data is stored byte for byte, and a query with a differently cased name returns the
    // same bytes.
    ASSERT_TRUE((*run)->set_value("Bin", reg::binary, approval));
    EXPECT_EQ((*run)->query_value("bin")->data, approval);
    ASSERT_TRUE((*run)->delete_value("Zeta"));
    // The second delete finds nothing, which shows the first one removed the entry.
    EXPECT_EQ((*run)->delete_value("Zeta"), win_fail(codes::file_not_found));
    // Removing index 0 shifts later values down, so Alpha moves from index 1 to 0.
    EXPECT_EQ((*run)->enum_value(0)->name, "Alpha");
}

TEST(MemoryRegistry, AccessRightsAreEnforced) {
    // With machine_writable false, any HKLM open, create or tree delete that asks for more than
    // reading fails with access_denied.
    auto reg = make_memory_registry(run_doc(), {.machine_writable = false});
    auto read_only = reg->open_key(Hive::CurrentUser, kRun, KeyAccess::Read);
    ASSERT_TRUE(read_only);
    // Rights are checked per handle: a Read handle cannot write, and a SetValue-only handle cannot
    // read.
    EXPECT_EQ((*read_only)->set_text("x", "y"), win_fail(codes::access_denied));
    auto set_only = reg->open_key(Hive::CurrentUser, kRun, KeyAccess::SetValue);
    ASSERT_TRUE(set_only);
    EXPECT_EQ((*set_only)->query_value("Zeta").error(), codes::access_denied);

    // Without elevation HKLM opens for reading only.
    EXPECT_TRUE(reg->open_key(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", KeyAccess::Read));
    EXPECT_EQ(reg->open_key(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", KeyAccess::AllAccess)
                  .error(),
              codes::access_denied);
    EXPECT_EQ(reg->create_key(Hive::LocalMachine, "SOFTWARE\\Novo", KeyAccess::AllAccess).error(), codes::access_denied);
    EXPECT_EQ(reg->delete_tree(Hive::LocalMachine, "SOFTWARE\\Microsoft").error(), codes::access_denied);
}

TEST(MemoryRegistry, CreateAndDeleteTreeKeepTheParent) {
    auto reg = make_memory_registry();
    // create_key makes each missing key along the path, so Ardentwave and Teste exist afterwards
    // too.
    auto k = reg->create_key(Hive::CurrentUser, "Software\\Ardentwave\\Teste\\Filho", KeyAccess::AllAccess);
    ASSERT_TRUE(k);
    ASSERT_TRUE((*k)->set_dword("n", 42));
    EXPECT_EQ((*k)->read_dword("n"), 42u);
    // delete_tree removes Teste together with its subkey Filho but leaves Ardentwave above it.
    ASSERT_TRUE(reg->delete_tree(Hive::CurrentUser, "Software\\Ardentwave\\Teste"));
    // A handle opened before the delete is still callable, but its reads now fail with 1018.
    EXPECT_EQ((*k)->read_dword("n").error(), 1018u) << "the open key was deleted";
    EXPECT_FALSE(reg->open_key(Hive::CurrentUser, "Software\\Ardentwave\\Teste", KeyAccess::Read));
    EXPECT_TRUE(reg->open_key(Hive::CurrentUser, "Software\\Ardentwave", KeyAccess::Read));
    // A second delete of the same tree fails as not found.
    EXPECT_EQ(reg->delete_tree(Hive::CurrentUser, "Software\\Ardentwave\\Teste").error(), codes::file_not_found);
}

TEST(MemoryRegistry, ValueFormsRoundTrip) {
    // The list includes forms that are not well-formed text or numbers: a string without a
    // terminator, a one-byte DWORD and a big-endian DWORD. The round trip must rebuild these
    // unchanged as well.
    const std::vector<RegValue> values{
        {"sz", reg::sz, utf16_bytes_with_nul("ação")},
        {"multi", reg::multi_sz, bytes16(std::u16string(u"a\0bc\0\0", 6))},
        {"dword", reg::dword, {1, 2, 3, 4}},
        {"qword", reg::qword, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"bin", reg::binary, {0, 255, 16}},
        {"sz-without-nul", reg::sz, bytes16(u"ab")},
        {"short-dword", reg::dword, {1}},
        {"big-endian", reg::dword_big_endian, {0, 0, 8, 0xFC}},
    };
    // Each value goes to JSON and back, and its name, type and data must all equal the original.
    for (const auto& v : values) {
        const json e = reg_value_to_json(v);
        const auto back = reg_value_from_json(e);
        ASSERT_TRUE(back) << e.dump();
        EXPECT_EQ(back->name, v.name);
        EXPECT_EQ(back->type, v.type) << e.dump();
        EXPECT_EQ(back->data, v.data) << e.dump();
    }
    // Well-formed strings appear as plain text without their terminator and MULTI_SZ as an array
    // of strings. A DWORD appears as its number: {1,2,3,4} read little-endian is 0x04030201, which
    // is 67305985.
    EXPECT_EQ(reg_value_to_json(values[0]), json::parse(R"(["sz","REG_SZ","ação"])"));
    EXPECT_EQ(reg_value_to_json(values[1]), json::parse(R"(["multi","REG_MULTI_SZ",["a","bc"]])"));
    EXPECT_EQ(reg_value_to_json(values[2]), json::parse(R"(["dword","REG_DWORD",67305985])"));
    // Parsing fails on a negative DWORD, on a binary payload string that cannot be parsed and on
    // an unknown type name.
    EXPECT_FALSE(reg_value_from_json(json::parse(R"(["x","REG_DWORD",-1])")));
    EXPECT_FALSE(reg_value_from_json(json::parse(R"(["x","REG_BINARY","0g"])")));
    EXPECT_FALSE(reg_value_from_json(json::parse(R"(["x","REG_WHATEVER","00"])")));
}

// ---- UTF-16 ------------------------------------------------------------------------

TEST(Utf16, RoundTripsAndReplacesInvalidSequences) {
    const std::string text = "Configurações ⚙ 🎮";
    // The round-trip text has non-ASCII letters, a BMP symbol and a character outside the BMP,
    // which needs a surrogate pair in UTF-16.
    EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(text)), text);
    EXPECT_EQ(utf8_to_utf16("a\xFF" "b"), u"a\uFFFDb");
    // The two bytes of an overlong form give two replacement characters; an encoded surrogate and
    // a sequence cut off at the end give one each.
    EXPECT_EQ(utf8_to_utf16("\xC0\xAF"), u"\uFFFD\uFFFD") << "overlong form";
    EXPECT_EQ(utf8_to_utf16("\xED\xA0\x80"), u"\uFFFD") << "encoded surrogate";
    EXPECT_EQ(utf8_to_utf16("x\xE2\x82"), u"x\uFFFD") << "truncated at the end";
    // The lenient conversion replaces a lone high surrogate, while the strict one returns nullopt
    // for a lone low surrogate.
    EXPECT_EQ(utf16_to_utf8(std::u16string{char16_t(0xD83C)}), "\xEF\xBF\xBD");
    EXPECT_EQ(utf16_to_utf8_strict(std::u16string{u'a', char16_t(0xDFFF)}), std::nullopt);
    EXPECT_EQ(utf16_to_utf8_strict(u"ok"), "ok");
}

// ---- command lines -------------------------------------------------------------------

struct QuoteCase {
    const char* name;
    // Arguments after the program name; each must come back whole when the line is split again.
    std::vector<std::string> args;
    // The exact line expected.
    const char* line;
};
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class BuildCommandLine : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(BuildCommandLine, QuotesSoEachArgumentComesBackWhole) {
    EXPECT_EQ(build_command_line("explorer.exe", GetParam().args), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BuildCommandLine,
    ::testing::Values(
        QuoteCase{"Plain", {"ms-settings:powersleep"}, "explorer.exe ms-settings:powersleep"},
        QuoteCase{"Select", {"/select,", "C:\\Relatorios\\a b.json"}, "explorer.exe /select, \"C:\\Relatorios\\a b.json\""},
        QuoteCase{"EmbeddedQuote", {"a\"b"}, "explorer.exe \"a\\\"b\""},
        QuoteCase{"TrailingBackslash", {"C:\\Pasta Nova\\"}, "explorer.exe \"C:\\Pasta Nova\\\\\""},
        QuoteCase{"BackslashesBeforeQuote", {"x\\\\\"y z"}, "explorer.exe \"x\\\\\\\\\\\"y z\""},
        QuoteCase{"Empty", {""}, "explorer.exe \"\""},
        QuoteCase{"InjectionStaysOneArgument", {"ms-settings:x\" & calc"}, "explorer.exe \"ms-settings:x\\\" & calc\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BuildCommandLine, ProgramWithBlanksIsQuoted) {
    // The program path is quoted under the same rule, and with no arguments nothing follows it.
    EXPECT_EQ(build_command_line("C:\\Program Files\\Jogo\\jogo.exe", {}), "\"C:\\Program Files\\Jogo\\jogo.exe\"");
}

}  // namespace
}  // namespace aw::win
