#pragma once
// What the system's own tables say, read here without the code under test:
// one source file per build.

#include <cstdint>
#include <string>

#include "aw/common/error.hpp"

namespace aw::testing {

// `message` is the system's text for `code` as its table has it.
void expect_as_the_systems_table(const std::string& message, std::int32_t code);
// A missing folder and a refused one, as the standard library reports them,
// carry the system's codes and texts for those faults.
void expect_the_systems_folder_errors(const IoError& missing, const IoError& denied);

}  // namespace aw::testing
