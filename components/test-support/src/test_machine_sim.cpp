// Linux build: the default simulated machine in the test's folder.
#include <gtest/gtest.h>

#include "aw/test_support/test_machine.hpp"
#include "aw/win/sim/machine.hpp"
#include "aw/win/system.hpp"

namespace aw::test_support {

// Seeds the default machine in `folder/machine`. On failure the test gets a non-fatal failure and
// `platform_` stays default-built.
TestMachine::TestMachine(const std::filesystem::path& folder) : folder_(folder), root_(folder / "machine") {
    const auto seeded = win::sim::seed_default_machine(root_);
    EXPECT_TRUE(seeded) << (seeded ? "" : seeded.error().display());
    if (seeded) platform_ = win::make_platform({root_});
}

bool TestMachine::simulated() const noexcept { return true; }

std::filesystem::path TestMachine::own_folder(std::string_view name) const {
    // Maps `C:\<name>` through the platform's drive; an empty path when it can't be mapped.
    return platform_.system->local_path("C:\\" + std::string(name)).value_or(std::filesystem::path());
}

void TestMachine::elevate_user() {
    // Opens a new Machine over the same root, so the change lands in the stored `system` document
    // that later opens read.
    auto machine = win::sim::Machine::open(root_);
    ASSERT_TRUE(machine) << machine.error().display();
    ASSERT_TRUE((*machine)->update("system", [](aw::json& doc) { doc["elevated"] = true; }));
}

std::optional<aw::json> TestMachine::shell_log() const {
    auto machine = win::sim::Machine::open(root_);
    EXPECT_TRUE(machine) << machine.error().display();
    if (!machine) return std::nullopt;
    const aw::json doc = (*machine)->load("shell");
    const auto log = doc.find("log");
    // A `shell` document without `log` means nothing was started: an empty array, unlike the
    // nullopt of a machine that won't open.
    return log != doc.end() ? *log : aw::json::array();
}

}  // namespace aw::test_support
