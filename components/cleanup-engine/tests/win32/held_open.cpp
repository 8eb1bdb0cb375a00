// Windows build: an open stream without delete sharing holds the file.
#include "cleanup_fixture.hpp"

namespace aw::cleanup::testing {

HeldOpen::HeldOpen(const test_support::DriveSystem&, const fs::path&, const fs::path& file)
    : stream_(std::make_unique<std::ifstream>(file, std::ios::binary)) {
    EXPECT_TRUE(stream_->is_open());
}

HeldOpen::~HeldOpen() = default;

}  // namespace aw::cleanup::testing
