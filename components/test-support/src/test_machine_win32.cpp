// Windows build: the real system.
#include "aw/test_support/test_machine.hpp"

namespace aw::test_support {

// `root_` stays empty, and the platform is the real system's default one.
TestMachine::TestMachine(const std::filesystem::path& folder) : folder_(folder), platform_(win::make_platform()) {}

bool TestMachine::simulated() const noexcept { return false; }

// Inside the test's own folder, since no simulated drive exists.
std::filesystem::path TestMachine::own_folder(std::string_view name) const { return folder_ / name; }

// The real user's rights can't be changed here.
void TestMachine::elevate_user() {}

// The real shell keeps no record to read.
std::optional<aw::json> TestMachine::shell_log() const { return std::nullopt; }

}  // namespace aw::test_support
