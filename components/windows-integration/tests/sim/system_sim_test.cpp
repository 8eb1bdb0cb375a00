/*
 * Exercises the simulated system, files and shell backends of the seeded machine, each made from
 * machine_ through a detail:: factory. The tests cover session facts, variable lookups that ignore
 * case, and mapping between Windows paths and host folders in both directions. They also cover
 * temp file ages, version resources and signatures, and shell calls. Launches are recorded in the
 * machine's "shell" document instead of being run. Several tests read back through a fresh open()
 * to show that state reached the store. machine_->update edits the "system" document between calls
 * to change how later calls behave.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "aw/test_support/seeded_machine.hpp"
#include "aw/win/os_queries.hpp"
#include "src/backends.hpp"

namespace aw::win::sim {
namespace {

using SystemSim = test_support::SeededMachine;

TEST_F(SystemSim, SessionFactsOfTheDefaultMachine) {
    auto sys = detail::make_sim_system(machine_);
    // The default seed is not elevated, which the registry tests also depend on for their
    // access_denied result.
    EXPECT_FALSE(is_elevated(*sys));
    EXPECT_EQ(sys->known_folder(KnownFolder::LocalAppData), "C:\\Users\\lucas\\AppData\\Local");
    EXPECT_EQ(sys->known_folder(KnownFolder::Documents), "C:\\Users\\lucas\\Documents");
    EXPECT_EQ(sys->windows_directory(), "C:\\Windows");
    // Unlike the known folders, the temp path ends in a backslash.
    EXPECT_EQ(sys->temp_path(), "C:\\Users\\lucas\\AppData\\Local\\Temp\\");
    EXPECT_EQ(sys->env("systemroot"), "C:\\Windows") << "names ignore letter case";
    EXPECT_EQ(sys->env("LOCALAPPDATA"), "C:\\Users\\lucas\\AppData\\Local");
    // An unknown variable yields nullopt, not an empty string.
    EXPECT_EQ(sys->env("NAO_EXISTE"), std::nullopt);
    EXPECT_EQ(sys->user_name(), "lucas");
}

TEST_F(SystemSim, FoldersTheCleanupAndStartupPagesReadExist) {
    auto sys = detail::make_sim_system(machine_);
    // Each of these variables must map to a host directory that really exists.
    for (const char* var : {"TEMP", "LOCALAPPDATA", "APPDATA", "ProgramData", "SystemRoot"}) {
        const auto value = sys->env(var);
        ASSERT_TRUE(value) << var;
        const auto local = sys->local_path(*value);
        ASSERT_TRUE(local) << var;
        EXPECT_TRUE(std::filesystem::is_directory(*local)) << var << " " << local->string();
    }
    const auto dumps = sys->local_path(*sys->env("LOCALAPPDATA") + "\\CrashDumps");
    EXPECT_TRUE(std::filesystem::is_directory(*dumps));
    const auto startup = sys->local_path(*sys->env("APPDATA") + "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup");
    EXPECT_TRUE(std::filesystem::is_regular_file(*startup / "desktop.ini"));
    // windows_path reverses local_path, giving back the Windows spelling of the mapped folder.
    EXPECT_EQ(sys->windows_path(*dumps), "C:\\Users\\lucas\\AppData\\Local\\CrashDumps");
    EXPECT_EQ(sys->local_path("F:\\Jogos"), std::nullopt) << "a drive the machine does not have";
}

// Files last written more than seven days ago count as old and the rest as fresh. Both groups must
// be non-empty.
TEST_F(SystemSim, TempFilesHaveOldAndNewAges) {
    auto sys = detail::make_sim_system(machine_);
    const auto temp = *sys->local_path(*sys->env("TEMP"));
    const auto now = std::filesystem::file_time_type::clock::now();
    int old = 0, fresh = 0;
    // The walk is recursive, and directories are skipped, so only file ages are counted.
    for (const auto& e : std::filesystem::recursive_directory_iterator(temp)) {
        if (!e.is_regular_file()) continue;
        (now - e.last_write_time() > std::chrono::hours(24 * 7) ? old : fresh)++;
    }
    EXPECT_GT(old, 0);
    EXPECT_GT(fresh, 0);
    // An empty folder keeps its own age after the files around it were made.
    EXPECT_GT(now - std::filesystem::last_write_time(temp / "Empty-Old-Folder"), std::chrono::hours(24 * 7));
}

TEST_F(SystemSim, VersionResourcesAndSignatures) {
    auto files = detail::make_sim_files(machine_);
    EXPECT_EQ(file_version_info(*files, "C:\\Program Files (x86)\\Steam\\steam.exe"),
              (FileVersionInfo{"Valve Corporation", "Steam"}));
    // The path is given in another letter case than the version query above, so signature lookup
    // ignores case.
    EXPECT_EQ(verify_signature(*files, "c:\\program files (x86)\\steam\\STEAM.EXE"), SignatureState::Valid);
    // Windows' own files are signed through catalogs only.
    EXPECT_EQ(verify_signature(*files, "C:\\Windows\\explorer.exe"), SignatureState::Unsigned);
    // Unsigned, yet still carrying its company string.
    EXPECT_EQ(file_version_info(*files, "C:\\Windows\\explorer.exe").company, "Microsoft Corporation");
    // No translation table: the strings sit under 040904b0.
    EXPECT_EQ(file_version_info(*files, "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Counter-Strike Global "
                                        "Offensive\\game\\bin\\win64\\cs2.exe")
                  .description,
              "Counter-Strike 2");
    // A resource without a company leaves that field as nullopt while the description is still
    // read.
    EXPECT_EQ(file_version_info(*files, "C:\\Program Files\\Epic Games\\rocketleague\\Binaries\\Win64\\RocketLeague.exe"),
              (FileVersionInfo{std::nullopt, "Rocket League"}));
    // A missing file gives an all-empty FileVersionInfo, and its signature state is Invalid, not
    // Unsigned.
    EXPECT_EQ(file_version_info(*files, "C:\\nao\\existe.exe"), FileVersionInfo{});
    EXPECT_EQ(verify_signature(*files, "C:\\nao\\existe.exe"), SignatureState::Invalid);
}

TEST_F(SystemSim, ShellRecordsLaunchesInsteadOfStartingThem) {
    auto shell = detail::make_sim_shell(machine_);
    ASSERT_TRUE(open_settings_uri(*shell, "ms-settings:powersleep"));
    EXPECT_FALSE(open_settings_uri(*shell, "control.exe"));
    // Starting a program that does not exist fails with path_not_found and records nothing.
    const auto missing = shell->start_detached(StartRequest{"C:\\Jogos\\nada.exe", {}, {}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), codes::path_not_found);
    // The seeded user accepts the elevation prompt; a user who declines it
    // starts nothing.
    EXPECT_TRUE(shell->shell_execute("runas", "C:\\Windows\\explorer.exe", "--relaunched"));
    // After this edit, the same runas call that succeeded just above ends in cancelled.
    ASSERT_TRUE(machine_->update("system", [](json& doc) { doc["uac_prompt"] = "decline"; }));
    const auto declined = shell->shell_execute("runas", "C:\\Windows\\explorer.exe", "");
    ASSERT_FALSE(declined);
    EXPECT_EQ(declined.error(), codes::cancelled);

    // The log read through a fresh open() holds only the two launches that went through. Entry 0
    // is the settings URI, recorded as explorer.exe with the URI as its sole argument. Entry 1 is
    // the accepted runas with its parameters.
    const json log = open()->load("shell").at("log");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["program"], "C:\\Windows\\explorer.exe");
    EXPECT_EQ(log[0]["args"], json::array({"ms-settings:powersleep"}));
    EXPECT_EQ(log[1]["verb"], "runas");
    EXPECT_EQ(log[1]["parameters"], "--relaunched");
}

TEST_F(SystemSim, RecycleBinEmptiesAndStaysEmpty) {
    auto shell = detail::make_sim_shell(machine_);
    const auto before = shell->query_recycle_bin();
    ASSERT_TRUE(before);
    EXPECT_GT(before->items, 0);
    ASSERT_TRUE(shell->empty_recycle_bin());
    // A new shell over a reopened machine reads zero items and zero bytes, so emptying was stored.
    const auto after = detail::make_sim_shell(open())->query_recycle_bin();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->items, 0);
    EXPECT_EQ(after->bytes, 0);
}

TEST_F(SystemSim, HostPathFindsEntriesInAnyLetterCase) {
    // Each existing part matches whatever its stored spelling is, so mixed case still finds the
    // file.
    const auto p = machine_->host_path("c:\\WINDOWS\\explorer.EXE");
    ASSERT_TRUE(p);
    EXPECT_TRUE(std::filesystem::is_regular_file(*p)) << p->string();
    // A new name keeps the spelling it was given below the existing part.
    EXPECT_EQ(machine_->host_path("C:\\windows\\Nova Pasta\\a.txt"), machine_->drive_c() / "Windows" / "Nova Pasta" / "a.txt");
}

}  // namespace
}  // namespace aw::win::sim
