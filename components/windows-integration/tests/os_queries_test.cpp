/*
 * Tests the OS query functions against in-memory fakes instead of the live system. Each OS version
 * case builds a registry document holding only the CurrentVersion key, opens it with
 * make_memory_registry and compares the optional OsVersion from os_version_info with its table
 * row. The elevation, version-resource, signature and settings-page tests implement SystemApi,
 * FileInfoApi and ShellApi with public fields that a test sets before calling the function under
 * test, and then read the recorded calls back. Every test builds its own fakes, so no state
 * carries from one test to the next.
 */
#include <gtest/gtest.h>

#include <map>

#include "aw/win/memory_registry.hpp"
#include "aw/win/os_queries.hpp"
#include "src/utf16.hpp"

namespace aw::win {
namespace {

// Top-level key of the memory registry document; a case with null values leaves it out entirely,
// so the whole key is missing rather than empty.
constexpr const char* kCurrentVersion = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// ---- OS version ----------------------------------------------------------------

struct OsCase {
    // Serves both as the gtest case name and as the text PrintTo shows on failure.
    const char* name;
    json values;  // the CurrentVersion key's values; null: no key at all
    // nullopt means os_version_info must report no version at all, not a partly filled one.
    std::optional<OsVersion> expected;
};
// Without this overload gtest would print the struct's raw bytes in failure messages.
void PrintTo(const OsCase& c, std::ostream* os) { *os << c.name; }

// Each value is a triple of name, registry type and data. A null product or a nullopt display or
// ubr drops that value, so a case can remove one value at a time. The defaults "23H2" and 4460 are
// the ones most expected rows repeat.
json version_values(const char* product, json build, std::optional<const char*> display = "23H2",
                    std::optional<std::uint32_t> ubr = 4460) {
    json v = json::array();
    if (product) v.push_back({"ProductName", "REG_SZ", product});
    // The build is passed as a whole triple so a case can change its registry type (REG_DWORD,
    // REG_EXPAND_SZ) as well as its text; a null json leaves the value out.
    if (!build.is_null()) v.push_back(build);
    if (display) v.push_back({"DisplayVersion", "REG_SZ", *display});
    if (ubr) v.push_back({"UBR", "REG_DWORD", *ubr});
    return v;
}
// The usual REG_SZ form of the build number; cases vary only its text.
json build_sz(const char* text) { return {"CurrentBuildNumber", "REG_SZ", text}; }

class OsVersionInfo : public ::testing::TestWithParam<OsCase> {};

// The key is added only for non-null values, which lets the NoKey row test an absent key apart
// from an empty one.
TEST_P(OsVersionInfo, ReadsTheCurrentVersionKey) {
    const auto& c = GetParam();
    json doc = json::object();
    if (!c.values.is_null()) doc[kCurrentVersion] = c.values;
    EXPECT_EQ(os_version_info(*make_memory_registry(doc)), c.expected);
}

// The rows pin down these rules. A build of 22000 or more rewrites every "Windows 10" in the
// product name to "Windows 11", while 21999 keeps it. The build text may start with '+' but not
// with '-' or a blank, and it must not carry trailing letters. It must fit in 32 bits: 4294967295
// passes, 4294967296 fails. A missing build, or one stored as REG_DWORD, voids the whole result.
// REG_EXPAND_SZ counts as text. A missing DisplayVersion or UBR only empties that field, and a
// missing ProductName becomes "Windows".
INSTANTIATE_TEST_SUITE_P(
    Table, OsVersionInfo,
    ::testing::Values(
        OsCase{"Build22000IsWindows11", version_values("Windows 10 Pro", build_sz("22000")),
               OsVersion{"Windows 11 Pro", "23H2", 22000, 4460}},
        OsCase{"Build21999StaysWindows10", version_values("Windows 10 Pro", build_sz("21999")),
               OsVersion{"Windows 10 Pro", "23H2", 21999, 4460}},
        OsCase{"EveryOccurrenceReplaced", version_values("Windows 10 Pro (Windows 10)", build_sz("22631")),
               OsVersion{"Windows 11 Pro (Windows 11)", "23H2", 22631, 4460}},
        OsCase{"LeadingPlus", version_values("Windows 10 Home", build_sz("+22631")),
               OsVersion{"Windows 11 Home", "23H2", 22631, 4460}},
        OsCase{"TrailingLetterMakesItAbsent", version_values("Windows 10 Pro", build_sz("22631a")), std::nullopt},
        OsCase{"MinusSignRefused", version_values("Windows 10 Pro", build_sz("-1")), std::nullopt},
        OsCase{"BlankRefused", version_values("Windows 10 Pro", build_sz(" 22631")), std::nullopt},
        OsCase{"Overflow", version_values("Windows 10 Pro", build_sz("4294967296")), std::nullopt},
        OsCase{"LargestBuild", version_values("Windows 10 Pro", build_sz("4294967295")),
               OsVersion{"Windows 11 Pro", "23H2", 4294967295u, 4460}},
        OsCase{"BuildAsDwordIsNotText",
               version_values("Windows 10 Pro", json{"CurrentBuildNumber", "REG_DWORD", 22631}), std::nullopt},
        OsCase{"MissingBuild", version_values("Windows 10 Pro", nullptr), std::nullopt},
        OsCase{"NoKey", nullptr, std::nullopt},
        OsCase{"MissingDisplayVersionAndUbr",
               version_values("Windows 10 Pro", build_sz("19045"), std::nullopt, std::nullopt),
               OsVersion{"Windows 10 Pro", std::nullopt, 19045, std::nullopt}},
        OsCase{"MissingProductName", version_values(nullptr, build_sz("22631")),
               OsVersion{"Windows", "23H2", 22631, 4460}},
        OsCase{"ExpandSzBuildIsText",
               version_values("Windows 10 Pro", json{"CurrentBuildNumber", "REG_EXPAND_SZ", "22631"}),
               OsVersion{"Windows 11 Pro", "23H2", 22631, 4460}}),
    [](const auto& info) { return std::string(info.param.name); });

// UBR must be a DWORD: stored as REG_SZ it is dropped even though its text is numeric, and the
// rest of the result stays present.
TEST(OsVersionInfo, UbrOfAnotherTypeIsAbsent) {
    // The default UBR is turned off first, so the REG_SZ value pushed next is the key's only UBR.
    json values = version_values("Windows 10 Pro", build_sz("22631"), "23H2", std::nullopt);
    values.push_back({"UBR", "REG_SZ", "4460"});
    const auto v = os_version_info(*make_memory_registry(json{{kCurrentVersion, values}}));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->ubr, std::nullopt);
}

// ---- elevation -------------------------------------------------------------------

class FakeSystem final : public SystemApi {
public:
    // A WinResult, so a test can store either an answer or a failure code here.
    WinResult<bool> elevation = false;
    // Hands back whatever the test stored, which puts all three elevation outcomes under test
    // control.
    WinResult<bool> token_elevated() const override { return elevation; }
    WinResult<std::string> known_folder(KnownFolder) const override { return win_fail(codes::file_not_found); }
    WinResult<std::string> windows_directory() const override { return std::string("C:\\Windows"); }
    WinResult<std::string> temp_path() const override { return std::string("C:\\Temp\\"); }
    std::optional<std::string> env(std::string_view) const override { return std::nullopt; }
    WinResult<std::string> user_name() const override { return std::string("lucas"); }
    std::optional<std::filesystem::path> local_path(std::string_view) const override { return std::nullopt; }
    std::optional<std::string> windows_path(const std::filesystem::path&) const override { return std::nullopt; }
};

// A failed token query reads as not elevated, the same as a real false, instead of reporting an
// error.
TEST(IsElevated, FalseWheneverTheAnswerIsMissing) {
    FakeSystem s;
    EXPECT_FALSE(is_elevated(s));
    s.elevation = true;
    EXPECT_TRUE(is_elevated(s));
    s.elevation = win_fail(codes::access_denied);
    EXPECT_FALSE(is_elevated(s));
}

// ---- version resources and signatures ---------------------------------------------------

class FakeResource final : public VersionResource {
public:
    // Returned only for the Translation sub-block; nullopt stands for a resource that has no
    // translation table.
    std::optional<std::vector<std::uint8_t>> translation;
    std::map<std::string, std::u16string> strings;  // full sub-block -> units as the system returns them
    std::optional<std::vector<std::uint8_t>> query_bytes(std::string_view sub) const override {
        if (sub == "\\VarFileInfo\\Translation") return translation;
        return std::nullopt;
    }
    // Looks up the exact sub-block string, so a query under any other language folder finds
    // nothing.
    std::optional<std::u16string> query_text(std::string_view sub) const override {
        auto it = strings.find(std::string(sub));
        if (it == strings.end()) return std::nullopt;
        return it->second;
    }
};

class FakeFiles final : public FileInfoApi {
public:
    // When empty, version_resource fails with the code in failure, as if the file had no version
    // resource.
    std::optional<FakeResource> resource;
    WinCode failure = codes::resource_type_not_found;
    // Raw signed result that verify_trust returns and verify_signature has to map.
    std::int32_t trust = 0;
    WinResult<std::unique_ptr<VersionResource>> version_resource(std::string_view) const override {
        if (!resource) return win_fail(failure);
        // Each call gets its own heap copy in a unique_ptr, so the caller owns it and the fake
        // itself is never changed.
        return std::unique_ptr<VersionResource>(new FakeResource(*resource));
    }
    std::int32_t verify_trust(std::string_view) const override { return trust; }
};

// Appends a terminating NUL unit, as the system's text carries one; the tests expect it to be gone
// from the result.
std::u16string units(const char* utf8) { return utf8_to_utf16(utf8) + u'\0'; }

TEST(FileVersionInfo, UsesTheFirstTranslationOfTheTable) {
    FakeFiles f;
    f.resource.emplace();
    // The bytes hold two translation entries. The company text filed under the second entry's
    // folder differs, so getting the first folder's text proves that only the first entry is used.
    f.resource->translation = std::vector<std::uint8_t>{0x16, 0x04, 0xB0, 0x04, 0x09, 0x04, 0xB0, 0x04};
    f.resource->strings["\\StringFileInfo\\041604b0\\CompanyName"] = units("Microsoft Corporation");
    f.resource->strings["\\StringFileInfo\\041604b0\\FileDescription"] = units("Windows Explorer");
    f.resource->strings["\\StringFileInfo\\040904b0\\CompanyName"] = units("wrong table");
    EXPECT_EQ(file_version_info(f, "C:\\Windows\\explorer.exe"),
              (FileVersionInfo{"Microsoft Corporation", "Windows Explorer"}));
}

TEST(FileVersionInfo, WithoutTranslationTableLooksUnder040904b0) {
    FakeFiles f;
    f.resource.emplace();
    f.resource->strings["\\StringFileInfo\\040904b0\\CompanyName"] = units("Valve Corporation");
    // Only CompanyName is stored under the fallback folder, so the description comes back absent
    // rather than empty.
    EXPECT_EQ(file_version_info(f, "x.exe"), (FileVersionInfo{"Valve Corporation", std::nullopt}));
    // A table shorter than one pair counts as none.
    f.resource->translation = std::vector<std::uint8_t>{0x16, 0x04};
    EXPECT_EQ(file_version_info(f, "x.exe").company, "Valve Corporation");
}

// Trimming covers U+00A0 and tab as well as spaces, and trailing NUL units are dropped. A value
// that is all blanks, or a lone NUL, counts as absent.
TEST(FileVersionInfo, BlankOrEmptyTextsAreAbsentAndOthersTrimmed) {
    FakeFiles f;
    f.resource.emplace();
    f.resource->strings["\\StringFileInfo\\040904b0\\CompanyName"] = units("   ");
    f.resource->strings["\\StringFileInfo\\040904b0\\FileDescription"] = u"\u00a0 Spotify \t" + std::u16string(3, u'\0');
    EXPECT_EQ(file_version_info(f, "x.exe"), (FileVersionInfo{std::nullopt, "Spotify"}));
    f.resource->strings["\\StringFileInfo\\040904b0\\CompanyName"] = std::u16string(1, u'\0');
    EXPECT_EQ(file_version_info(f, "x.exe").company, std::nullopt);
}

TEST(FileVersionInfo, InvalidUnitsAreReplaced) {
    FakeFiles f;
    f.resource.emplace();
    // 0xD800 is a high surrogate with no low surrogate after it, so it cannot be converted as it
    // stands.
    f.resource->strings["\\StringFileInfo\\040904b0\\CompanyName"] = std::u16string{u'A', char16_t(0xD800), u'B', u'\0'};
    // The literal is split so that 'B' is not read as part of the \xBD escape; the bad unit
    // becomes U+FFFD, encoded as EF BF BD.
    EXPECT_EQ(file_version_info(f, "x.exe").company, "A\xEF\xBF\xBD" "B");
}

TEST(FileVersionInfo, NoResourceGivesBothAbsent) {
    // A default FakeFiles has no resource, so version_resource fails and both fields must be
    // absent instead of the failure being passed on.
    FakeFiles f;
    EXPECT_EQ(file_version_info(f, "x.exe"), FileVersionInfo{});
}

// 0 is Valid and exactly one other code is Unsigned; every other value, including the positive 1,
// is Invalid.
TEST(VerifySignature, MapsTheTrustResult) {
    FakeFiles f;
    f.trust = 0;
    EXPECT_EQ(verify_signature(f, "a.exe"), SignatureState::Valid);
    // The unsigned constants are cast to int32 because verify_trust returns a signed value with
    // the same bits.
    f.trust = static_cast<std::int32_t>(0x800B0100);
    EXPECT_EQ(verify_signature(f, "a.exe"), SignatureState::Unsigned);
    for (std::uint32_t other : {0x80096010u, 0x800B0109u, 0x80070002u, 1u}) {
        f.trust = static_cast<std::int32_t>(other);
        EXPECT_EQ(verify_signature(f, "a.exe"), SignatureState::Invalid) << std::hex << other;
    }
}

// ---- settings pages --------------------------------------------------------------

class RecordingShell final : public ShellApi {
public:
    // A request is recorded before the failure check, so a test can tell whether a start was
    // attempted even when it fails.
    std::vector<StartRequest> started;
    // 0 means start_detached succeeds; any other code is returned as its failure.
    WinCode start_failure = 0;
    WinResult<void> start_detached(const StartRequest& r) override {
        started.push_back(r);
        if (start_failure != 0) return win_fail(start_failure);
        return {};
    }
    WinResult<void> shell_execute(std::string_view, std::string_view, std::string_view) override {
        // Any call here fails the test, which proves open_settings_uri goes through start_detached
        // only.
        ADD_FAILURE() << "no verb is used here";
        return {};
    }
    WinResult<RecycleBinInfo> query_recycle_bin() const override { return RecycleBinInfo{}; }
    WinResult<void> empty_recycle_bin() override { return {}; }
};

TEST(OpenSettingsUri, StartsExplorerOnceWithTheUriAsItsOnlyArgument) {
    RecordingShell shell;
    ASSERT_TRUE(open_settings_uri(shell, "ms-settings:powersleep"));
    ASSERT_EQ(shell.started.size(), 1u);
    EXPECT_EQ(shell.started[0].program, "explorer.exe");
    EXPECT_EQ(shell.started[0].args, std::vector<std::string>{"ms-settings:powersleep"});
}

// The scheme check is case-sensitive and anchored at the first character: an uppercase scheme, a
// leading blank, command text in front, a misspelled scheme and an empty string are all refused.
// Each URI uses a fresh shell, so an empty started list shows that nothing was run for that URI.
TEST(OpenSettingsUri, RefusesAnythingElseWithoutStartingIt) {
    for (const char* uri : {"control.exe", "MS-SETTINGS:powersleep", "cmd.exe /c ms-settings:", " ms-settings:x",
                            "ms-setting:display", ""}) {
        RecordingShell shell;
        const auto r = open_settings_uri(shell, uri);
        ASSERT_FALSE(r) << uri;
        EXPECT_EQ(r.error().display(), "URI não permitida");
        EXPECT_TRUE(shell.started.empty()) << uri;
    }
}

TEST(OpenSettingsUri, FailedStartGivesTheSystemTextAndCode) {
    RecordingShell shell;
    shell.start_failure = codes::file_not_found;
    const auto r = open_settings_uri(shell, "ms-settings:display");
    ASSERT_FALSE(r);
    // The error text is the system message for the code followed by " (os error 2)", so the
    // numeric code stays visible.
    EXPECT_EQ(r.error().display(), system_message(codes::file_not_found) + " (os error 2)");
}

}  // namespace
}  // namespace aw::win
