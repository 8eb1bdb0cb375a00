/*
 * Tests the power-scheme, power-overlay and GPU-preference helpers against FakePower, an in-memory
 * PowerApi, and against in-memory registries built from JSON key lists. Each test builds its own
 * fake, usually copied from laptop(), and calls one helper. It then checks the returned value or
 * error text together with the counters and fields the fake recorded, which proves that a refused
 * request never reached the system. The table suites feed OverlayCase, SettingCase and ComposeCase
 * rows through TestWithParam, and PrintTo plus the name lambda turn each row's name into its test
 * name. DenyingRegistry fails every open, create and delete.
 */
#include <gtest/gtest.h>

#include <map>

#include "aw/common/text.hpp"
#include "aw/win/memory_registry.hpp"
#include "aw/win/power_settings.hpp"
#include "src/utf16.hpp"

namespace aw::win {
namespace {

// A power API with a scheme list, an active scheme and an overlay; it counts
// the switches it is asked for.
class FakePower final : public PowerApi {
public:
    // One installed scheme as the fake reports it. guid must be text that parse_guid accepts,
    // since enumerate_scheme and read_friendly_name use the parse result.
    struct Scheme {
        std::string guid;
        std::optional<std::string> name;  // none: the name cannot be read
    };
    // Enumeration order is list order, and enumerate_scheme answers no_more_items at the first
    // index past the end; an empty list yields an empty listing, as NoSchemesGivesAnEmptyList
    // checks.
    std::vector<Scheme> schemes;
    // Active scheme as GUID text. With none set, active_scheme fails with call_not_implemented.
    // set_active_scheme rewrites it only on success, so a later active_power_scheme sees the
    // switch.
    std::optional<std::string> active;
    // Starts as a failure, so effective_overlay fails unless a test stores GUID text here.
    WinResult<std::string> overlay = win_fail(codes::call_not_implemented);
    // Codes the two setters return; 0 means success.
    WinCode set_scheme_result = 0;
    WinCode set_overlay_result = 0;
    // Count every setter call, whether it succeeds or not, so a test can prove that refused input
    // never reached the system.
    int set_scheme_calls = 0;
    int set_overlay_calls = 0;
    // GUID of the latest overlay request, kept even when set_overlay_result reports a failure.
    std::optional<Guid> last_overlay;

    WinResult<Guid> enumerate_scheme(std::uint32_t index) const override {
        if (index >= schemes.size()) return win_fail(codes::no_more_items);
        return *parse_guid(schemes[index].guid);
    }
    // Appends a NUL, as a NUL-terminated name buffer would carry. The listing expectations (plain
    // Equilibrado) show that the helper drops it.
    std::optional<std::u16string> read_friendly_name(const Guid& g) const override {
        for (const auto& s : schemes)
            if (parse_guid(s.guid) == g && s.name) return utf8_to_utf16(*s.name) + u'\0';
        return std::nullopt;
    }
    WinResult<Guid> active_scheme() const override {
        if (!active) return win_fail(codes::call_not_implemented);
        return *parse_guid(*active);
    }
    WinCode set_active_scheme(const Guid& g) override {
        ++set_scheme_calls;
        // Only a successful switch changes active; a failing set_scheme_result leaves the old
        // scheme in place.
        if (set_scheme_result == 0) active = guid_text(g);
        return set_scheme_result;
    }
    WinResult<Guid> effective_overlay() const override {
        if (!overlay) return win_fail(overlay.error());
        return *parse_guid(*overlay);
    }
    WinCode set_active_overlay(const Guid& g) override {
        ++set_overlay_calls;
        last_overlay = g;
        return set_overlay_result;
    }
    WinResult<PowerStatus> power_status() const override { return PowerStatus{}; }
};

// Scheme GUIDs as upper-case text, the form guid_text produces and the form list entries and error
// texts are compared against.
const std::string kBalanced(kSchemeBalanced);
const std::string kHigh(kSchemeHighPerformance);
const std::string kUltimate(kSchemeUltimatePerformance);
const std::string kPowerSaver = "A1841308-3541-4FAB-BC81-F71556F20B4A";

// A machine with three schemes and Balanced active; each test takes a copy and then changes one
// thing.
FakePower laptop() {
    FakePower p;
    p.schemes = {{kBalanced, "Equilibrado"}, {kHigh, "Alto desempenho"}, {kPowerSaver, "Economia de energia"}};
    p.active = kBalanced;
    return p;
}

// ---- schemes -------------------------------------------------------------------

TEST(PowerSchemes, ListsInEnumerationOrderAndMarksTheActiveOne) {
    const FakePower p = laptop();
    const auto list = list_power_schemes(p);
    ASSERT_EQ(list.size(), 3u);
    // Entries follow enumerate_scheme indices 0 to 2, and only the entry whose GUID equals the
    // active one has active set.
    EXPECT_EQ(list[0], (PowerScheme{kBalanced, "Equilibrado", true}));
    EXPECT_EQ(list[1], (PowerScheme{kHigh, "Alto desempenho", false}));
    EXPECT_EQ(list[2].name, "Economia de energia");
}

TEST(PowerSchemes, UnreadableNameIsTheGuidAndNoActiveSchemeMarksNone) {
    FakePower p = laptop();
    p.schemes[1].name.reset();
    p.active.reset();
    const auto list = list_power_schemes(p);
    ASSERT_EQ(list.size(), 3u);
    // The fake gives no name for kHigh, so the helper falls back to the GUID text itself.
    EXPECT_EQ(list[1].name, kHigh);
    for (const auto& s : list) EXPECT_FALSE(s.active) << s.guid;
    // With active reset, active_scheme fails, and the helper reports that as no active scheme
    // rather than as an error.
    EXPECT_EQ(active_power_scheme(p), std::nullopt);
}

TEST(PowerSchemes, NoSchemesGivesAnEmptyList) {
    FakePower p;
    EXPECT_TRUE(list_power_schemes(p).empty());
}

TEST(PowerSchemes, LowerCaseGuidOfAnInstalledSchemeActivatesIt) {
    FakePower p = laptop();
    // Matching ignores letter case: this lower-case text parses to the same Guid as kHigh, and
    // afterwards the fake holds the upper-case text that guid_text writes.
    ASSERT_TRUE(set_active_power_scheme(p, "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"));
    EXPECT_EQ(p.set_scheme_calls, 1);
    EXPECT_EQ(active_power_scheme(p), kHigh);
}

TEST(PowerSchemes, WellFormedButMissingSchemeIsRefusedWithoutAskingTheSystem) {
    FakePower p = laptop();
    // This is kUltimate's GUID (see the GuidText test), which is not among laptop()'s three
    // schemes. The helper checks the enumeration and refuses before calling set_active_scheme, and
    // the message shows the GUID upper-cased.
    const auto r = set_active_power_scheme(p, "e9a42b02-d5df-448d-aa00-03f14749eb61");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "Plano de energia E9A42B02-D5DF-448D-AA00-03F14749EB61 não existe neste computador");
    EXPECT_EQ(p.set_scheme_calls, 0);
}

TEST(PowerSchemes, SystemFailureCarriesItsCode) {
    FakePower p = laptop();
    // The failure code is printed in decimal: 0x80070005 is 2147942405.
    p.set_scheme_result = 0x80070005;
    const auto r = set_active_power_scheme(p, kHigh);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "PowerSetActiveScheme falhou: código 2147942405");
}

// ---- overlays ------------------------------------------------------------------

struct OverlayCase {
    // name is the row's test name; input is passed to the helpers verbatim; label is the expected
    // power_overlay_label text.
    const char* name;
    const char* input;
    bool accepted;
    const char* label;
};
// Makes gtest print the row name instead of the struct's raw bytes.
void PrintTo(const OverlayCase& c, std::ostream* os) { *os << c.name; }

class PowerOverlayInput : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(PowerOverlayInput, OnlyTheFourKnownModesAreSwitchedTo) {
    const auto& c = GetParam();
    FakePower p = laptop();
    const auto r = set_power_overlay(p, c.input);
    // The label is checked for every row, accepted or not, and every refused row maps to
    // Personalizado.
    EXPECT_EQ(power_overlay_label(c.input), c.label);
    if (c.accepted) {
        ASSERT_TRUE(r) << r.error().display();
        EXPECT_EQ(p.set_overlay_calls, 1);
        // Accepted input reaches the system as a parsed Guid, so its text comes back upper-cased,
        // as in the lower-case BestPerformanceLower row.
        EXPECT_EQ(guid_text(*p.last_overlay), ascii_upper(c.input));
    } else {
        ASSERT_FALSE(r);
        // Refused input is echoed upper-cased, and set_active_overlay is never called.
        EXPECT_EQ(r.error().display(), "Modo de energia " + ascii_upper(c.input) + " desconhecido");
        EXPECT_EQ(p.set_overlay_calls, 0);
    }
}

// Only the four mode GUIDs in the bare 36-character hyphenated form are accepted, in either letter
// case. Braces, another scheme's GUID, empty text and a trailing blank are all refused, so the
// input is not trimmed.
INSTANTIATE_TEST_SUITE_P(
    Table, PowerOverlayInput,
    ::testing::Values(
        OverlayCase{"BestPerformance", "DED574B5-45A0-4F42-8737-46345C09C238", true, "Melhor desempenho"},
        OverlayCase{"BestPerformanceLower", "ded574b5-45a0-4f42-8737-46345c09c238", true, "Melhor desempenho"},
        OverlayCase{"Balanced", "00000000-0000-0000-0000-000000000000", true, "Equilibrado"},
        OverlayCase{"BestEfficiency", "961cc777-2547-4f9d-8174-7d86181b8a7a", true, "Melhor eficiência de energia"},
        OverlayCase{"BatterySaver", "3AF9B8D9-7C97-431D-AD78-34A8BFEA439F", true, "Economia de bateria"},
        OverlayCase{"InBraces", "{DED574B5-45A0-4F42-8737-46345C09C238}", false, "Personalizado"},
        OverlayCase{"OtherGuid", "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C", false, "Personalizado"},
        OverlayCase{"Empty", "", false, "Personalizado"},
        OverlayCase{"TrailingBlank", "DED574B5-45A0-4F42-8737-46345C09C238 ", false, "Personalizado"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PowerOverlays, MissingOverlayFunctionGivesTheFailureText) {
    FakePower p = laptop();
    p.set_overlay_result = codes::call_not_implemented;
    // set_active_overlay is still called, and its code is reported as 120. effective_power_overlay
    // is none because the fake's overlay keeps its failing default.
    const auto r = set_power_overlay(p, kOverlayBestPerformance);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "PowerSetActiveOverlayScheme falhou: código 120");
    EXPECT_EQ(effective_power_overlay(p), std::nullopt);
}

TEST(PowerOverlays, SavedPairReadsMissingDcAsBalancedAndUpperCases) {
    auto reg = make_memory_registry(json{{"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes",
                                          {{"ActiveOverlayAcPowerScheme", "REG_SZ",
                                            "ded574b5-45a0-4f42-8737-46345c09c238"}}}});
    // Only the AC value exists. The missing DC value reads as kOverlayBalanced, and the lower-case
    // AC text comes back upper-cased.
    EXPECT_EQ(read_power_overlays(*reg),
              (PowerOverlays{std::string(kOverlayBestPerformance), std::string(kOverlayBalanced)}));
}

TEST(PowerOverlays, UnreadableValuesReadAsBalancedAndAMissingKeyAsNone) {
    auto reg = make_memory_registry(json{{"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes",
                                          {{"ActiveOverlayAcPowerScheme", "REG_DWORD", 1},
                                           {"ActiveOverlayDcPowerScheme", "REG_SZ", "961cc777-2547-4f9d-8174-7d86181b8a7a"}}}});
    // A REG_DWORD where text is expected reads as balanced, not as an error. Only a registry
    // without the key yields none, as the next line shows.
    EXPECT_EQ(read_power_overlays(*reg),
              (PowerOverlays{std::string(kOverlayBalanced), std::string(kOverlayBestEfficiency)}));
    EXPECT_EQ(read_power_overlays(*make_memory_registry()), std::nullopt);
}

// ---- GPU preference ----------------------------------------------------------------

constexpr std::string_view kGame = "C:\\Games\\Jogo\\jogo.exe";

TEST(GpuPreference, StoresReadsAndDeletes) {
    // The test writes, reads and then deletes by passing no value. The raw value is inspected
    // under HKCU at kGpuPreferencesKey.
    auto reg = make_memory_registry();
    EXPECT_EQ(get_gpu_preference(*reg, kGame), std::nullopt);
    ASSERT_TRUE(set_gpu_preference(*reg, kGame, "GpuPreference=2;"));
    EXPECT_EQ(get_gpu_preference(*reg, kGame), "GpuPreference=2;");
    // Stored as Windows does: REG_SZ with one terminating NUL.
    auto key = reg->open_key(Hive::CurrentUser, kGpuPreferencesKey, KeyAccess::Read);
    ASSERT_TRUE(key);
    const auto raw = (*key)->query_value(kGame);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, reg::sz);
    // UTF-16 with its terminator: GpuPreference=2; is 16 characters, plus one NUL, times 2 bytes
    // gives 34.
    EXPECT_EQ(raw->data.size(), 2 * (std::string("GpuPreference=2;").size() + 1));
    ASSERT_TRUE(set_gpu_preference(*reg, kGame, std::nullopt));
    EXPECT_EQ(get_gpu_preference(*reg, kGame), std::nullopt);
}

TEST(GpuPreference, DeletingAMissingValueOrKeySucceeds) {
    auto empty = make_memory_registry();
    // Deleting from an empty registry succeeds, and so does deleting from a key that holds only
    // another program's value, which survives.
    EXPECT_TRUE(set_gpu_preference(*empty, kGame, std::nullopt));
    auto other = make_memory_registry(
        json{{"HKCU\\Software\\Microsoft\\DirectX\\UserGpuPreferences", {{"C:\\outro.exe", "REG_SZ", "GpuPreference=1;"}}}});
    EXPECT_TRUE(set_gpu_preference(*other, kGame, std::nullopt));
    EXPECT_EQ(get_gpu_preference(*other, "C:\\outro.exe"), "GpuPreference=1;");
}

TEST(GpuPreference, NonTextValueReadsAsNone) {
    auto reg = make_memory_registry(
        json{{"HKCU\\Software\\Microsoft\\DirectX\\UserGpuPreferences", {{std::string(kGame), "REG_DWORD", 2}}}});
    // A REG_DWORD stored under the program path is not taken as preference text.
    EXPECT_EQ(get_gpu_preference(*reg, kGame), std::nullopt);
}

// A registry whose every write fails, to see the failure text.
class DenyingRegistry final : public Registry {
public:
    // Every method fails with access_denied.
    WinResult<std::unique_ptr<RegistryKey>> open_key(Hive, std::string_view, KeyAccess) const override {
        return win_fail(codes::access_denied);
    }
    WinResult<std::unique_ptr<RegistryKey>> create_key(Hive, std::string_view, KeyAccess) override {
        return win_fail(codes::access_denied);
    }
    WinResult<void> delete_tree(Hive, std::string_view) override { return win_fail(codes::access_denied); }
};

TEST(GpuPreference, WriteFailureGivesTheSystemTextWithItsCode) {
    DenyingRegistry reg;
    const auto r = set_gpu_preference(reg, kGame, "GpuPreference=2;");
    ASSERT_FALSE(r);
    // The error text is exactly os_error_text for the code, and the next check shows it ends with
    // the os error number.
    EXPECT_EQ(r.error().display(), os_error_text(codes::access_denied));
    EXPECT_TRUE(r.error().display().ends_with(" (os error 5)")) << r.error().display();
    // Deleting when the key cannot even be opened counts as nothing to delete.
    EXPECT_TRUE(set_gpu_preference(reg, kGame, std::nullopt));
}

struct SettingCase {
    const char* name;
    const char* text;
    const char* key;
    // Expected result; none means the key was not found.
    std::optional<std::string> value;
};
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

class FindSettingValue : public ::testing::TestWithParam<SettingCase> {};

TEST_P(FindSettingValue, FindsTheFirstMatchingKey) {
    // Segments split on ';' and are trimmed of blanks. Keys compare ignoring case and the value
    // splits at the first '='. The first matching segment wins, a segment without '=' never
    // matches, and the last segment may lack its ';'.
    EXPECT_EQ(find_setting_value(GetParam().text, GetParam().key), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindSettingValue,
    ::testing::Values(
        SettingCase{"Plain", "GpuPreference=2;", "GpuPreference", "2"},
        SettingCase{"AnyLetterCase", "gpupreference=1;", "GpuPreference", "1"},
        SettingCase{"BlanksTrimmed", "  GPUPREFERENCE =  2 ;", "GpuPreference", "2"},
        SettingCase{"SecondKey", "SwapEffectUpgradeEnable=1;GpuPreference=2;", "GpuPreference", "2"},
        SettingCase{"FirstKey", "SwapEffectUpgradeEnable=1;GpuPreference=2;", "SwapEffectUpgradeEnable", "1"},
        SettingCase{"KeyWithoutEquals", "GpuPreference;", "GpuPreference", std::nullopt},
        SettingCase{"LastSegmentWithoutSemicolon", "A=1;GpuPreference=0", "GpuPreference", "0"},
        SettingCase{"FirstOfTwo", "GpuPreference=1;GpuPreference=2;", "GpuPreference", "1"},
        SettingCase{"ValueKeepsLaterEquals", "Key=a=b;", "Key", "a=b"},
        SettingCase{"EmptyValue", "GpuPreference=;", "GpuPreference", ""},
        SettingCase{"Absent", "SwapEffectUpgradeEnable=1;", "GpuPreference", std::nullopt},
        SettingCase{"EmptyText", "", "GpuPreference", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- composing a preference text -----------------------------------------------------

struct ComposeCase {
    std::string name;
    // none means no earlier text exists.
    std::optional<std::string> earlier;
    std::string key;
    std::optional<std::string> value;
    std::string text;
};
void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.name; }

class ComposePreference : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposePreference, SetsOrRemovesOneKey) {
    const auto& c = GetParam();
    // Each optional<string> becomes an optional<string_view> into c, which outlives the call.
    EXPECT_EQ(compose_preference_text(c.earlier ? std::optional<std::string_view>(*c.earlier) : std::nullopt, c.key,
                                      c.value ? std::optional<std::string_view>(*c.value) : std::nullopt),
              c.text);
}

// The old key is removed wherever it sits, and key=value is appended last with the spelling of key
// given. Kept pieces are trimmed and each ends with ';', and pieces without '=' are dropped. No
// value means remove only, and if nothing remains the result is empty.
INSTANTIATE_TEST_SUITE_P(
    Texts, ComposePreference,
    ::testing::Values(
        ComposeCase{"NoEarlierText", std::nullopt, "GpuPreference", "2", "GpuPreference=2;"},
        ComposeCase{"ReplacesAndMovesToTheEnd", "SwapEffectUpgradeEnable=1;GpuPreference=0;", "GpuPreference", "2",
                    "SwapEffectUpgradeEnable=1;GpuPreference=2;"},
        ComposeCase{"KeyMatchesIgnoringCase", "gpupreference=1;", "GpuPreference", "2", "GpuPreference=2;"},
        ComposeCase{"RemovingTheOnlyKeyLeavesNothing", "GpuPreference=2;", "GpuPreference", std::nullopt, ""},
        ComposeCase{"RemovingKeepsOthers", "GpuPreference=2;SwapEffectUpgradeEnable=0;", "GpuPreference",
                    std::nullopt, "SwapEffectUpgradeEnable=0;"},
        ComposeCase{"PiecesWithoutEqualsDropped", ";junk;;A=1", "B", "2", "A=1;B=2;"},
        ComposeCase{"BlanksTrimmedValueSplitAtFirstEquals", " A = x=y ;", "B", std::nullopt, "A=x=y;"}),
    [](const ::testing::TestParamInfo<ComposeCase>& i) { return i.param.name; });

// ---- GUID text -------------------------------------------------------------------

TEST(GuidText, RoundTripsInUpperCaseAndRefusesOtherForms) {
    const auto g = parse_guid("e9a42b02-d5df-448d-aa00-03f14749eb61");
    ASSERT_TRUE(g);
    // data1 takes the first eight hex digits, and data4[0] takes the first byte after the third
    // hyphen. Printing gives back kUltimate in upper case.
    EXPECT_EQ(g->data1, 0xE9A42B02u);
    EXPECT_EQ(g->data4[0], 0xAA);
    EXPECT_EQ(guid_text(*g), kUltimate);
    // Refused in turn: braces, no hyphens, a non-hex last character, a hyphen one place early, and
    // empty text.
    for (const char* bad : {"{E9A42B02-D5DF-448D-AA00-03F14749EB61}", "E9A42B02D5DF448DAA0003F14749EB61",
                            "E9A42B02-D5DF-448D-AA00-03F14749EB6G", "E9A42B02-D5DF-448D-AA0-003F14749EB61", ""})
        EXPECT_FALSE(parse_guid(bad)) << bad;
}

}  // namespace
}  // namespace aw::win
