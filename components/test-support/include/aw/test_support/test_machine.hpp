#pragma once
// The machine a test's program runs on: in the Linux build the default
// simulated machine, seeded in `<folder>/machine`; in the Windows build the
// real system (the Wine prefix under Wine). One source file per build.

#include <filesystem>
#include <optional>
#include <string_view>

#include "aw/common/json.hpp"
#include "aw/win/platform.hpp"

namespace aw::test_support {

class TestMachine {
public:
    // Fails the test (and leaves an empty platform) when the machine cannot be seeded.
    explicit TestMachine(const std::filesystem::path& folder);

    const win::Platform& platform() const noexcept { return platform_; }
    // Whether this is the simulated machine, whose programs, games and shell
    // are known to the tests.
    bool simulated() const noexcept;
    // The simulated machine's root folder; empty on the real system.
    const std::filesystem::path& root() const noexcept { return root_; }

    // A folder of the test's own that the machine's paths reach: on the
    // simulated drive C: (`C:\<name>`), or in the test's folder on the real system.
    std::filesystem::path own_folder(std::string_view name) const;
    // Makes the user elevated where the test can (the simulated machine's
    // fact); the real system stays as it is.
    void elevate_user();
    // What the simulated shell was asked to start, oldest first; none on the
    // real system, whose shell records nothing.
    std::optional<aw::json> shell_log() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path root_;
    win::Platform platform_;
};

}  // namespace aw::test_support
