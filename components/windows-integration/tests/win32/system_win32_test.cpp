/*
 * Tests the Win32 system, file and shell backends and the error-text helpers against the running
 * system, whether Windows or Wine. Each test makes its own backend through a detail::make_win32_*
 * factory. The checks cover known folders, the temp path and its round trip through a local path,
 * and environment variables that are unset, empty or not valid UTF-16. They also cover final names
 * of files reached by short names, elevation, version resources and signatures, shell starts, and
 * the system's error messages.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "aw/common/text.hpp"
#include "aw/win/os_queries.hpp"
#include "aw/win/win32/wide.hpp"
#include "src/backends.hpp"

namespace aw::win {
namespace {

TEST(SystemWin32, KnownFoldersAreAbsoluteWindowsPaths) {
    auto sys = detail::make_win32_system();
    for (KnownFolder f : {KnownFolder::LocalAppData, KnownFolder::RoamingAppData, KnownFolder::ProgramData,
                          KnownFolder::Documents, KnownFolder::Profile, KnownFolder::ProgramFiles}) {
        const auto path = sys->known_folder(f);
        // On failure, prints the folder's enum value and the error in hex.
        ASSERT_TRUE(path) << static_cast<int>(f) << " " << std::hex << path.error();
        ASSERT_GE(path->size(), 3u);
        EXPECT_EQ((*path)[1], ':') << *path;
        // Known folders come without a trailing backslash, unlike temp_path below.
        EXPECT_FALSE(path->ends_with("\\")) << *path;
    }
    EXPECT_EQ(sys->known_folder(KnownFolder::ProgramData), "C:\\ProgramData");
    const auto local = *sys->known_folder(KnownFolder::LocalAppData);
    EXPECT_TRUE(ascii_lower(local).ends_with("\\appdata\\local")) << local;
}

TEST(SystemWin32, TempPathEndsWithABackslashAndExists) {
    auto sys = detail::make_win32_system();
    const auto temp = sys->temp_path();
    ASSERT_TRUE(temp);
    EXPECT_TRUE(temp->ends_with("\\")) << *temp;
    const auto local = sys->local_path(*temp);
    ASSERT_TRUE(local);
    EXPECT_TRUE(std::filesystem::is_directory(*local)) << *temp;
    // Converting to a local path and back must give the same text.
    EXPECT_EQ(sys->windows_path(*local), *temp);
}

TEST(SystemWin32, WindowsDirectoryAndEnvironment) {
    auto sys = detail::make_win32_system();
    const auto windir = sys->windows_directory();
    ASSERT_TRUE(windir);
    EXPECT_TRUE(iequals_ascii(*windir, "C:\\windows")) << *windir;
    EXPECT_TRUE(iequals_ascii(sys->env("systemroot").value_or(""), *windir)) << "names ignore letter case";
    EXPECT_EQ(sys->env("ARDENTWAVE_TEST_UNSET_VARIABLE"), std::nullopt);
    ASSERT_TRUE(SetEnvironmentVariableW(L"ARDENTWAVE_TEST_VAR", L"ação"));
    EXPECT_EQ(sys->env("ARDENTWAVE_TEST_VAR"), "ação");
    ASSERT_TRUE(SetEnvironmentVariableW(L"ARDENTWAVE_TEST_VAR", L""));
    EXPECT_EQ(sys->env("ARDENTWAVE_TEST_VAR"), "");
    // 0xD800 is a lone high surrogate, so this value is not valid UTF-16 and has no UTF-8 form.
    const wchar_t bad[] = {L'x', wchar_t(0xD800), 0};
    ASSERT_TRUE(SetEnvironmentVariableW(L"ARDENTWAVE_TEST_VAR", bad));
    EXPECT_EQ(sys->env("ARDENTWAVE_TEST_VAR"), std::nullopt) << "not valid text";
    // A null value removes the variable, so later tests see it unset.
    SetEnvironmentVariableW(L"ARDENTWAVE_TEST_VAR", nullptr);
    EXPECT_TRUE(sys->user_name());
}

// The file system's own name of an existing file: its short names spelled
// out. Wine makes short names only where it is asked for one of a long name
// it can see, and opens no administrative share of the machine (\\localhost\C$
// is not a path Wine knows), so the share's mapping is shown by the portable
// test of admin_share_as_drive alone.
TEST(SystemWin32, FinalNameSpellsOutShortNamesOfWhatExists) {
    auto sys = detail::make_win32_system();
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::filesystem::path folder = std::filesystem::path(temp) / L"Ardentwave Nome Longo de Pasta";
    std::filesystem::create_directories(folder);
    const std::filesystem::path exe = folder / L"Jogo Com Nome Longo.exe";
    { HANDLE h = CreateFileW(exe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      CloseHandle(h); }
    const std::string long_name = narrow(exe.native());
    const auto real = sys->final_name(long_name);
    ASSERT_TRUE(real);
    // Compared ignoring case because final_name spells the name the way the file system stores it.
    EXPECT_TRUE(iequals_ascii(*real, long_name)) << *real;

    wchar_t short_buf[MAX_PATH];
    const DWORD n = GetShortPathNameW(exe.c_str(), short_buf, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::string short_name = narrow(std::wstring_view(short_buf, n));
    EXPECT_NE(short_name, long_name) << "a short name to spell out";
    // The short spelling must lead to exactly the same final name as the long one.
    EXPECT_EQ(sys->final_name(short_name), real) << short_name;

    EXPECT_EQ(sys->final_name(long_name + ".nao-existe"), std::nullopt);
    // An empty path yields nullopt rather than a name.
    EXPECT_EQ(sys->final_name(""), std::nullopt);
    std::filesystem::remove_all(folder);
}

TEST(SystemWin32, ElevationIsAnswered) {
    // Wine runs everything elevated; on Windows either answer is right.
    auto sys = detail::make_win32_system();
    ASSERT_TRUE(sys->token_elevated());
    // is_elevated must agree with the token's own answer.
    EXPECT_EQ(is_elevated(*sys), *sys->token_elevated());
}

TEST(FilesWin32, Kernel32VersionResource) {
    auto files = detail::make_win32_files();
    wchar_t system_dir[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system_dir, MAX_PATH), 0u);
    const std::string kernel32 = narrow(system_dir) + "\\kernel32.dll";
    const auto info = file_version_info(*files, kernel32);
    EXPECT_EQ(info.company, "Microsoft Corporation");
    EXPECT_TRUE(info.description.has_value());
}

TEST(FilesWin32, FileWithoutResourceOrMissingGivesNothing) {
    auto files = detail::make_win32_files();
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    // A file without a version resource and a missing file both give an all-empty FileVersionInfo.
    EXPECT_EQ(file_version_info(*files, narrow(self)), FileVersionInfo{});
    EXPECT_EQ(file_version_info(*files, "C:\\nao\\existe.exe"), FileVersionInfo{});
    // Our own test program carries no signature.
    EXPECT_EQ(verify_signature(*files, narrow(self)), SignatureState::Unsigned);
}

TEST(ShellWin32, SettingsUriOutsideTheAllowListStartsNothing) {
    auto shell = detail::make_win32_shell();
    // control.exe is not in the allow list, and the error's display text is the message that is
    // checked.
    EXPECT_EQ(open_settings_uri(*shell, "control.exe").error().display(), "URI não permitida");
}

TEST(ShellWin32, MissingProgramGivesTheSystemError) {
    auto shell = detail::make_win32_shell();
    const auto r = shell->start_detached(StartRequest{"C:\\nao-existe\\programa.exe", {}, {}});
    ASSERT_FALSE(r);
    // Either code is accepted for a program whose folder does not exist.
    EXPECT_TRUE(r.error() == codes::file_not_found || r.error() == codes::path_not_found) << r.error();
    EXPECT_FALSE(os_error_text(r.error()).starts_with(" (os error")) << "the system has a message for it";
}

TEST(ShellWin32, RecycleBinIsQueried) {
    auto shell = detail::make_win32_shell();
    const auto bin = shell->query_recycle_bin();
    ASSERT_TRUE(bin) << std::hex << bin.error();
    EXPECT_GE(bin->items, 0);
    EXPECT_GE(bin->bytes, 0);
}

TEST(ErrorsWin32, MessagesComeFromTheSystemTable) {
    const std::string text = win_error_text(ERROR_ACCESS_DENIED);
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(text.ends_with("\n")) << text;
    EXPECT_EQ(win_error(ERROR_ACCESS_DENIED).display(), text);
    EXPECT_EQ(hresult_error(hresult_from_win32(ERROR_ACCESS_DENIED)).display(), text);
    EXPECT_EQ(os_error_text(ERROR_ACCESS_DENIED), text + " (os error 5)");
    // system_message gives empty text for a code the system has no message for.
    EXPECT_EQ(system_message(0xDEADBEEF), "") << "no message for an unknown code";
}

}  // namespace
}  // namespace aw::win
