#include <cstdlib>

#include "aw/test_support/environment.hpp"

namespace aw::test_support {

// The C runtime's copy, which getenv reads, and the process's own block.
void set_environment_variable(const std::string& name, const std::string& value) {
    ::_putenv((name + "=" + value).c_str());
}

// An empty value removes the variable.
void remove_environment_variable(const std::string& name) { ::_putenv((name + "=").c_str()); }

}  // namespace aw::test_support
