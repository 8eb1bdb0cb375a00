#pragma once
// This process's environment, as code that reads it (and a child started
// afterwards) sees it. One source file per platform.

#include <string>

namespace aw::test_support {

void set_environment_variable(const std::string& name, const std::string& value);
void remove_environment_variable(const std::string& name);

}  // namespace aw::test_support
