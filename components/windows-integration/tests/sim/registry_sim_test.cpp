/*
 * Tests the simulated registry that sits over the seeded machine fixture, using the same query
 * helpers the real backend serves. Each test makes a registry with detail::make_sim_registry,
 * either from machine_ or from a fresh open() of the same machine. The tests check what the
 * default seed holds: an OS version, three Run keys with startup-approval data, and a store key
 * whose path resolves to a real host file. They also show that writes reach the machine's stored
 * state, so a second handle or a later registry sees them. Opening a machine-hive key for writing
 * is denied until the "system" document marks the session elevated.
 */
#include <gtest/gtest.h>

#include "aw/common/text.hpp"
#include "aw/test_support/seeded_machine.hpp"
#include "aw/win/os_queries.hpp"
#include "aw/win/power_settings.hpp"
#include "src/backends.hpp"

namespace aw::win::sim {
namespace {

using RegistrySim = test_support::SeededMachine;

TEST_F(RegistrySim, DefaultMachineIsWindows11_23H2) {
    auto reg = detail::make_sim_registry(machine_);
    // os_version_info gives an empty result when it cannot read the version, so the ASSERT stops
    // the test before any field is dereferenced.
    const auto v = os_version_info(*reg);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->product_name, "Windows 11 Pro");
    EXPECT_EQ(v->build_number, 22631u);
    EXPECT_EQ(v->display_version, "23H2");
    // Only the presence of the update revision is checked, not its value.
    EXPECT_TRUE(v->ubr.has_value());
}

// Asks for values by index from 0 up and stops at the first index that yields nothing, so the
// names come back in enumeration order. A key without values gives an empty vector.
std::vector<std::string> value_names(const RegistryKey& key) {
    std::vector<std::string> names;
    for (std::uint32_t i = 0;; ++i) {
        auto v = key.enum_value(i);
        if (!v) break;
        names.push_back(v->name);
    }
    return names;
}

TEST_F(RegistrySim, RunKeysAndTheirApprovalValuesAreThere) {
    auto reg = detail::make_sim_registry(machine_);
    // The user Run key, the machine Run key and its 32-bit view under WOW6432Node must each open
    // for reading and hold at least two values.
    for (auto [hive, path] : {std::pair{Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
                              std::pair{Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
                              std::pair{Hive::LocalMachine,
                                        "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"}}) {
        auto key = reg->open_key(hive, path, KeyAccess::Read);
        ASSERT_TRUE(key) << path;
        // Streaming path into the assertion labels a failure with the key that caused it.
        EXPECT_GE(value_names(**key).size(), 2u) << path;
    }
    auto run = reg->open_key(Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", KeyAccess::Read);
    // This relies on the loop above, which showed that this key opens and holds at least two
    // values, so front() has an element to read.
    EXPECT_EQ(value_names(**run).front(), "OneDrive") << "values keep their stored order";
    auto approved = reg->open_key(Hive::CurrentUser,
                                  "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run",
                                  KeyAccess::Read);
    ASSERT_TRUE(approved);
    const auto discord = (*approved)->query_value("Discord");
    ASSERT_TRUE(discord);
    EXPECT_EQ(discord->type, reg::binary);
    // ASSERT rather than EXPECT, because the data[0] reads below need at least one byte.
    ASSERT_EQ(discord->data.size(), 12u);
    // The low bit of the first byte is tested alone, so the other bits may hold anything.
    EXPECT_EQ(discord->data[0] & 1, 1) << "Discord starts disabled";
    // The second approval entry is compared on its whole first byte, not just the low bit.
    EXPECT_EQ((*approved)->query_value("Steam")->data[0], 0x02);
}

TEST_F(RegistrySim, WritesPersistAndHklmNeedsElevation) {
    {
        // This registry lives only inside the block and is gone before `reopened` is made, so the
        // later read proves the value went to the machine store and not just into this handle.
        auto reg = detail::make_sim_registry(machine_);
        // This write succeeds without elevation, while the next call, opening a machine-hive key
        // with AllAccess, fails with access_denied.
        ASSERT_TRUE(set_gpu_preference(*reg, "C:\\Jogos\\x.exe", "GpuPreference=2;"));
        const auto denied = reg->open_key(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                                          KeyAccess::AllAccess);
        ASSERT_FALSE(denied);
        EXPECT_EQ(denied.error(), codes::access_denied);
    }
    auto reopened = detail::make_sim_registry(open());
    // The path is looked up in a different letter case than it was written in, so the lookup must
    // ignore case.
    EXPECT_EQ(get_gpu_preference(*reopened, "c:\\jogos\\X.EXE"), "GpuPreference=2;");

    // `reopened` was made before this edit and can still create the machine-hive key afterwards,
    // so elevation is read from the "system" document at call time.
    ASSERT_TRUE(machine_->update("system", [](json& doc) { doc["elevated"] = true; }));
    auto key = reopened->create_key(Hive::LocalMachine, "SOFTWARE\\Ardentwave", KeyAccess::AllAccess);
    ASSERT_TRUE(key);
    EXPECT_TRUE((*key)->set_dword("Teste", 1));
}

// Proves that an open key handle does not cache values.
TEST_F(RegistrySim, ReadsFollowChangesMadeByAnotherHandle) {
    auto first = detail::make_sim_registry(machine_);
    auto second = detail::make_sim_registry(open());
    auto steam = first->open_key(Hive::CurrentUser, "Software\\Valve\\Steam", KeyAccess::Read);
    ASSERT_TRUE(steam);
    EXPECT_EQ((*steam)->read_text("SteamPath"), "c:/program files (x86)/steam");
    auto writer = second->open_key(Hive::CurrentUser, "Software\\Valve\\Steam", KeyAccess::AllAccess);
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->set_text("SteamPath", "d:/steam"));
    EXPECT_EQ((*steam)->read_text("SteamPath"), "d:/steam");
}

TEST_F(RegistrySim, StoreKeysPointAtFilesThatExist) {
    auto reg = detail::make_sim_registry(machine_);
    auto steam = reg->open_key(Hive::CurrentUser, "Software\\Valve\\Steam", KeyAccess::Read);
    ASSERT_TRUE(steam);
    // Steam writes its path in lower case with forward slashes.
    const auto vdf = machine_->host_path(*(*steam)->read_text("SteamPath") + "\\steamapps\\libraryfolders.vdf");
    ASSERT_TRUE(vdf);
    EXPECT_TRUE(std::filesystem::is_regular_file(*vdf)) << vdf->string();
}

}  // namespace
}  // namespace aw::win::sim

namespace aw::win::sim {
namespace {

// The startup page shows publisher and signature only for executables that
// exist; every Run entry of the default machine points at one.
TEST_F(RegistrySim, RunEntriesPointAtExistingExecutablesWithVersionData) {
    // Three backends over the same machine: the registry supplies the Run values, the system
    // backend expands variables and maps paths, and the files backend reads version data.
    auto reg = detail::make_sim_registry(machine_);
    auto sys = detail::make_sim_system(machine_);
    auto files = detail::make_sim_files(machine_);
    // Replaces each %NAME% whose variable exists and leaves unknown ones as written. For "%X%\y"
    // with X unknown, a=0 and b=2, and nothing is replaced. The next search finds a=2 and then no
    // closing '%', so the loop breaks. A lone '%' also ends the loop.
    auto expand = [&](std::string s) {
        for (std::size_t a = s.find('%'); a != std::string::npos; a = s.find('%', a + 1)) {
            const std::size_t b = s.find('%', a + 1);
            if (b == std::string::npos) break;
            if (auto v = sys->env(s.substr(a + 1, b - a - 1))) s.replace(a, b - a + 1, *v);
        }
        return s;
    };
    int checked = 0;
    for (auto [hive, path] : {std::pair{Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
                              std::pair{Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"},
                              std::pair{Hive::LocalMachine,
                                        "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"}}) {
        auto key = reg->open_key(hive, path, KeyAccess::Read);
        ASSERT_TRUE(key);
        for (std::uint32_t i = 0;; ++i) {
            auto v = (*key)->enum_value(i);
            if (!v) break;
            const std::string command = expand(*reg_value_text(*v));
            std::string exe;
            // A quoted command takes its program from between the first two quotes: "\"C:\A
            // B\x.exe\" -m" gives "C:\A B\x.exe".
            if (command.starts_with('"')) {
                exe = command.substr(1, command.find('"', 1) - 1);
            } else {
                // An unquoted command is cut right after the first ".exe", matched in any case.
                // Lowering keeps the length, so the index fits the original: "C:\P\App.EXE -s"
                // finds 8 and keeps 12 characters, giving "C:\P\App.EXE".
                const auto end = ascii_lower(command).find(".exe");
                ASSERT_NE(end, std::string::npos) << command;
                exe = command.substr(0, end + 4);
            }
            // local_path gives no result for a drive the machine lacks, and the ASSERT turns that
            // into a failure naming the program.
            const auto local = sys->local_path(exe);
            ASSERT_TRUE(local) << exe;
            EXPECT_TRUE(std::filesystem::is_regular_file(*local)) << v->name << ": " << exe;
            EXPECT_TRUE(file_version_info(*files, exe).company.has_value()) << exe;
            ++checked;
        }
    }
    // Counts the entries over all three keys, so the loops cannot pass by finding nothing.
    EXPECT_GE(checked, 10);
}

}  // namespace
}  // namespace aw::win::sim
