/*
 * Sets and removes process environment variables with setenv and unsetenv.
 */
#include <cstdlib>

#include "aw/test_support/environment.hpp"

namespace aw::test_support {

// The 1 replaces any existing value.
void set_environment_variable(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void remove_environment_variable(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace aw::test_support
