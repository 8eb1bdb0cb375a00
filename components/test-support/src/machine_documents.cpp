/*
 * Sets the last write time of each `.json` file directly in `root` to now minus `age`.
 */
#include "aw/test_support/machine_documents.hpp"

#include <system_error>

namespace aw::test_support {

void date_machine_documents(const std::filesystem::path& root, std::chrono::seconds age) {
    namespace fs = std::filesystem;
    const auto when = fs::file_time_type::clock::now() - age;
    std::error_code ec;
    // A listing error ends the walk quietly, a file whose time can't be set is skipped, and
    // subfolders are never entered.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".json") continue;
        std::error_code set_ec;
        fs::last_write_time(it->path(), when, set_ec);
    }
}

}  // namespace aw::test_support
