/*
 * Checks the Windows path helpers with named case tables: normalization, strict containment,
 * joining, same-path tests, case-folding keys and absolute-path detection. Each parameter struct
 * carries a name, which case_name turns into the test's name, and PrintTo prints only that name.
 * Across the tables the cases fix a set of rules. A verbatim "\\?\" path is taken as written,
 * while a "\\.\" device path reduces to its drive or UNC form. Climbing above a root, and any
 * relative or drive-relative path, gives no result. Trailing dots and spaces of a name are dropped
 * everywhere except in verbatim paths.
 */
#include "aw/common/win_path.hpp"

#include <gtest/gtest.h>

namespace aw {
namespace {

// Used as each suite's name generator, so every case's name must be unique in its suite and made
// only of letters, digits and underscores.
template <class C>
std::string case_name(const ::testing::TestParamInfo<C>& i) {
    return i.param.name;
}

struct NormalCase {
    std::string name;
    std::string path;
    // std::nullopt where the path has no normal form: relative or drive-relative paths, a climb
    // above the root, verbatim paths, and devices that are neither a drive folder nor a UNC share.
    std::optional<std::string> normal;
};
void PrintTo(const NormalCase& c, std::ostream* os) { *os << c.name; }

class NormalizePath : public ::testing::TestWithParam<NormalCase> {};

// Compares the optionals directly, so a case that expects nullopt fails when any string comes
// back.
TEST_P(NormalizePath, IsWhatWindowsOpens) { EXPECT_EQ(normalize_path(GetParam().path), GetParam().normal); }

// Worked example for "DotsAndRepeats": in "C:\Games\\.\X\..\Y\", the empty name and "." are
// dropped, "X" is cancelled by "..", and the trailing separator goes, leaving "C:\Games\Y". In
// "Device", the "\\.\" prefix is dropped and "Y." loses its dot. "//?/C:/Games/../Y" is read as a
// device path, not as verbatim, so its ".." is resolved.
INSTANTIATE_TEST_SUITE_P(
    Paths, NormalizePath,
    ::testing::Values(NormalCase{"Clean", "C:\\Games\\X", "C:\\Games\\X"},
                      NormalCase{"DotsAndRepeats", "C:\\Games\\\\.\\X\\..\\Y\\", "C:\\Games\\Y"},
                      NormalCase{"ForwardSlashes", "c:/Games/Y/", "c:\\Games\\Y"},
                      NormalCase{"ClimbToRoot", "C:\\Games\\..", "C:\\"},
                      NormalCase{"ClimbAboveRoot", "C:\\..\\Windows", std::nullopt},
                      // Windows opens a verbatim path as written: there is no normal form to give.
                      NormalCase{"Verbatim", "\\\\?\\C:\\Games\\X", std::nullopt},
                      NormalCase{"VerbatimUnc", "\\\\?\\UNC\\nas\\jogos\\x", std::nullopt},
                      NormalCase{"Device", "\\\\.\\C:\\Games\\X\\..\\Y.\\", "C:\\Games\\Y"},
                      NormalCase{"DeviceWithSlashes", "//./c:/Games/Y", "c:\\Games\\Y"},
                      NormalCase{"VerbatimPrefixWithSlashesIsADevice", "//?/C:/Games/../Y", "C:\\Y"},
                      NormalCase{"DeviceUnc", "\\\\.\\UNC\\nas\\jogos\\x", "\\\\nas\\jogos\\x"},
                      NormalCase{"DeviceClimbingAboveTheDrive", "\\\\.\\C:\\..\\D:\\x", std::nullopt},
                      NormalCase{"DeviceThatIsNoFolder", "\\\\.\\PhysicalDrive0\\x", std::nullopt},
                      NormalCase{"DeviceVolumeItself", "\\\\.\\C:", std::nullopt},
                      NormalCase{"Unc", "\\\\nas\\jogos\\\\a\\..\\b", "\\\\nas\\jogos\\b"},
                      NormalCase{"TrailingDotOfAFolder", "C:\\Windows.\\notepad.exe", "C:\\Windows\\notepad.exe"},
                      NormalCase{"TrailingDotsAndSpaces", "C:\\Users. . \\lucas \\", "C:\\Users\\lucas"},
                      NormalCase{"OnlyDotsIsTheFolderItself", "C:\\Games\\...\\X", "C:\\Games\\X"},
                      NormalCase{"Relative", "Games\\X", std::nullopt},
                      NormalCase{"DriveRelative", "C:Games", std::nullopt}),
    case_name<NormalCase>);

struct InsideCase {
    std::string name;
    std::string folder;
    std::string path;
    // True only for something below the folder; the folder itself, in any spelling, gives false.
    bool inside;
};
void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }

class IsStrictlyInside : public ::testing::TestWithParam<InsideCase> {};

// The comparison is by whole components after both sides are normalized. That is why "Hades II" is
// not inside "Hades" even though it shares the prefix.
TEST_P(IsStrictlyInside, ComparesComponents) {
    EXPECT_EQ(is_strictly_inside(GetParam().folder, GetParam().path), GetParam().inside);
}

// "ClimbingBackIn" resolves "x\..\Hades\h.exe" to Hades\h.exe, so it is inside. The verbatim cases
// are compared as written: "Windows." is another name, "/" is part of a name, and ".." or an empty
// name matches nothing. Case is still folded in verbatim paths, so "\\?\UNC\NAS\jogos" matches
// "\\nas\jogos".
INSTANTIATE_TEST_SUITE_P(
    Paths, IsStrictlyInside,
    ::testing::Values(
        InsideCase{"Inside", "C:\\Games\\Hades", "C:\\Games\\Hades\\x64\\hades.exe", true},
        InsideCase{"AsciiCase", "C:\\Games\\Hades\\", "c:\\games\\HADES\\hades.exe", true},
        InsideCase{"AccentedCase", "D:\\Jogos\\Ação", "d:\\jogos\\AÇÃO\\bin\\jogo.exe", true},
        InsideCase{"Unc", "\\\\nas\\jogos\\Aurora", "\\\\NAS\\Jogos\\aurora\\bin\\a.exe", true},
        InsideCase{"UncOtherShare", "\\\\nas\\jogos", "\\\\nas\\jogos2\\a.exe", false},
        InsideCase{"UncAgainstDrive", "\\\\nas\\jogos", "C:\\jogos\\a.exe", false},
        InsideCase{"TrailingDotOfTheFolder", "C:\\Windows", "C:\\Windows.\\notepad.exe", true},
        InsideCase{"TheFolderItself", "C:\\Games\\Hades", "C:\\Games\\Hades\\", false},
        InsideCase{"TheFolderWithATrailingDot", "C:\\Games\\Hades", "C:\\Games\\Hades.", false},
        InsideCase{"SiblingWithSamePrefix", "C:\\Games\\Hades", "C:\\Games\\Hades II\\h.exe", false},
        InsideCase{"ClimbingOut", "C:\\Games\\Hades", "C:\\Games\\Hades\\..\\..\\Windows\\cmd.exe", false},
        InsideCase{"ClimbingBackIn", "C:\\Games\\Hades", "C:\\Games\\x\\..\\Hades\\h.exe", true},
        InsideCase{"ClimbingAboveTheRoot", "C:\\", "C:\\..\\x.exe", false},
        InsideCase{"OtherDrive", "C:\\Games", "D:\\Games\\a.exe", false},
        InsideCase{"DriveRoot", "C:\\", "c:\\a.exe", true},
        InsideCase{"RelativePath", "Games", "Games\\a.exe", false},
        InsideCase{"DevicePathOfTheDrive", "C:\\Windows", "\\\\.\\C:\\Windows\\System32\\cmd.exe", true},
        InsideCase{"DevicePathWithSlashesAndCase", "C:\\Windows", "//./c:/WINDOWS/cmd.exe", true},
        InsideCase{"DevicePathAsTheFolder", "\\\\.\\C:\\Users\\lucas", "C:\\Users\\lucas\\AppData", true},
        InsideCase{"DevicePathClimbingOut", "C:\\Users\\lucas", "\\\\.\\C:\\Users\\lucas\\..\\..\\Windows", false},
        InsideCase{"DevicePathOfAnotherDrive", "C:\\Windows", "\\\\.\\D:\\Windows\\cmd.exe", false},
        InsideCase{"DeviceThatIsNoFolder", "\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive0\\x", false},
        InsideCase{"VerbatimAsWritten", "C:\\Windows", "\\\\?\\C:\\Windows\\System32\\cmd.exe", true},
        InsideCase{"VerbatimUncAsWritten", "\\\\nas\\jogos", "\\\\?\\UNC\\NAS\\jogos\\x.exe", true},
        // "Windows." is another name to the file system when written verbatim.
        InsideCase{"VerbatimTrailingDotIsAnotherName", "C:\\Windows", "\\\\?\\C:\\Windows.\\cmd.exe", false},
        InsideCase{"VerbatimSlashIsPartOfAName", "C:\\Windows", "\\\\?\\C:\\Windows/System32", false},
        InsideCase{"VerbatimDotDotIsNoName", "C:\\Users\\lucas", "\\\\?\\C:\\Users\\lucas\\..\\maria\\x", false},
        InsideCase{"VerbatimEmptyName", "C:\\Users", "\\\\?\\C:\\Users\\\\lucas", false},
        InsideCase{"VerbatimVolumeGuid", "C:\\", "\\\\?\\Volume{0b1c}\\x", false}),
    case_name<InsideCase>);

struct JoinCase {
    std::string name;
    std::string base;
    std::string part;
    std::string joined;
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class JoinPath : public ::testing::TestWithParam<JoinCase> {};

// An absolute part (drive or UNC) replaces the base, and a rooted part "\X" keeps the base's
// drive. An empty part gives the base unchanged. Otherwise exactly one separator is placed between
// the two, even when the base already ends with one.
TEST_P(JoinPath, PutsOneSeparatorOrTakesAnAbsolutePart) {
    EXPECT_EQ(join_path(GetParam().base, GetParam().part), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, JoinPath,
    ::testing::Values(JoinCase{"Plain", "C:\\Games", "X", "C:\\Games\\X"},
                      JoinCase{"BaseEndsWithSeparator", "C:\\Games\\", "X", "C:\\Games\\X"},
                      JoinCase{"AbsolutePartReplaces", "C:\\Games", "D:\\X", "D:\\X"},
                      JoinCase{"RootedPartKeepsTheDrive", "C:\\Games", "\\X", "C:\\X"},
                      JoinCase{"UncPartReplaces", "C:\\Games", "\\\\nas\\j\\x", "\\\\nas\\j\\x"},
                      JoinCase{"EmptyPart", "C:\\Games", "", "C:\\Games"}),
    case_name<JoinCase>);

// The third argument sets the separator. The table cases, which pass none, get backslashes.
TEST(JoinPath, UsesTheGivenSeparatorForHostFolders) { EXPECT_EQ(join_path("/tmp/logs", "a.log", '/'), "/tmp/logs/a.log"); }

// Relative paths are never the same, not even to themselves. A verbatim "Windows\" equals
// "C:\Windows." because the plain side loses its dot. The reverse pair differs because the
// verbatim side keeps "Windows." as a distinct name.
TEST(IsSamePath, IgnoresCaseSpellingAndTrailingDots) {
    EXPECT_TRUE(is_same_path("C:\\Program Files\\Ação.", "c:/PROGRAM FILES/AÇÃO/"));
    EXPECT_FALSE(is_same_path("C:\\Program Files", "C:\\Program Files\\x"));
    EXPECT_FALSE(is_same_path("Games", "Games"));
    EXPECT_TRUE(is_same_path("\\\\.\\C:\\Windows\\", "c:\\windows"));
    EXPECT_TRUE(is_same_path("\\\\?\\C:\\Windows\\", "C:\\Windows."));
    EXPECT_FALSE(is_same_path("\\\\?\\C:\\Windows.", "C:\\Windows"));
}

// Two spellings are one name exactly when the file system takes them for
// one: letter case folded by the simple upper-case mapping of each UTF-16
// unit, never by full lower-casing.
struct SameNameCase {
    std::string name;
    std::string a;
    std::string b;
    bool same;
};
void PrintTo(const SameNameCase& c, std::ostream* os) { *os << c.name; }

class OneSpelling : public ::testing::TestWithParam<SameNameCase> {};

// Checks that path_key, is_same_path and is_strictly_inside (with "\x.exe" appended to b) all
// agree on each pair. A single folding rule therefore drives all three. On failure, both keys are
// printed.
TEST_P(OneSpelling, FoldsLetterCaseAsTheFileSystemDoes) {
    const SameNameCase& c = GetParam();
    EXPECT_EQ(path_key(c.a) == path_key(c.b), c.same) << path_key(c.a) << " / " << path_key(c.b);
    EXPECT_EQ(is_same_path(c.a, c.b), c.same);
    EXPECT_EQ(is_strictly_inside(c.a, c.b + "\\x.exe"), c.same);
}

// The final sigma's simple upper case is the ordinary capital sigma, so the two spellings match.
// The sign characters in the "Is Not" cases are already upper case, so only full lower-casing
// would join them to the other letter. The Deseret letter is a surrogate pair, and neither of its
// units has a case mapping.
INSTANTIATE_TEST_SUITE_P(
    Names, OneSpelling,
    ::testing::Values(
        SameNameCase{"AsciiCase", "C:\\Jogos\\Kit\\KIT.EXE", "c:/jogos/kit/kit.exe", true},
        SameNameCase{"AccentedCase", "C:\\Jogos\\AÇÃO\\ÉPICO.exe", "C:\\Jogos\\ação\\épico.exe", true},
        SameNameCase{"GreekFinalSigma", "C:\\ΟΔΥΣΣΕΥΣ", "C:\\οδυσσευς", true},
        SameNameCase{"CyrillicCase", "C:\\ИГРЫ", "C:\\игры", true},
        // Upper-case already: full lower-casing takes each to an ASCII letter, NTFS keeps it.
        SameNameCase{"KelvinSignIsNotK", "C:\\Jogos\\Kit\\kit.exe", "C:\\Jogos\\\u212Ait\\kit.exe", false},
        SameNameCase{"OhmSignIsNotOmega", "C:\\\u2126mega", "C:\\\u03A9mega", false},
        SameNameCase{"DottedCapitalIIsNotI", "C:\\\u0130zmir", "C:\\izmir", false},
        // Its upper case is ASCII, which NTFS never maps a letter outside it to.
        SameNameCase{"DotlessIIsNotI", "C:\\\u0131zmir", "C:\\Izmir", false},
        SameNameCase{"SharpSHasNoSimpleUpperCase", "C:\\Stra\u00DFe", "C:\\STRA\u1E9EE", false},
        // One entry per UTF-16 unit: a letter beyond the BMP keeps its case.
        SameNameCase{"DeseretKeepsItsCase", "C:\\\U00010400", "C:\\\U00010428", false}),
    case_name<SameNameCase>);

// A device or verbatim prefix counts as absolute only when followed by a drive folder or a UNC
// share. A physical drive, a bare "\\.\C:" volume, and a path starting with an unexpanded
// environment variable are not absolute.
TEST(IsAbsolutePath, KnowsDeviceAndVerbatimPrefixes) {
    EXPECT_TRUE(is_absolute_path("\\\\.\\C:\\x"));
    EXPECT_TRUE(is_absolute_path("\\\\.\\UNC\\nas\\j"));
    EXPECT_TRUE(is_absolute_path("\\\\?\\C:\\x"));
    EXPECT_FALSE(is_absolute_path("\\\\.\\PhysicalDrive0"));
    EXPECT_FALSE(is_absolute_path("\\\\.\\C:"));
    EXPECT_FALSE(is_absolute_path("%USERPROFILE%\\AppData"));
}

}  // namespace
}  // namespace aw
