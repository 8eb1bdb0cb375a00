// Linux build: a lock mark of the machine holds the file.
#include "cleanup_fixture.hpp"

namespace aw::cleanup::testing {

HeldOpen::HeldOpen(const test_support::DriveSystem& sys, const fs::path& base, const fs::path& file)
    : locks_(base / "file_locks.json") {
    std::ofstream(locks_) << aw::json{{*sys.windows_path(file), "in_use"}}.dump();
}

HeldOpen::~HeldOpen() {
    std::error_code ec;
    fs::remove(locks_, ec);
}

}  // namespace aw::cleanup::testing
