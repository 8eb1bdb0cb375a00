/*
 * Checks for root and drops a test child to a fixed unprivileged account.
 */
#include <unistd.h>

#include "ordinary_user.hpp"

namespace aw::store::testing {

bool can_become_ordinary_user() { return ::geteuid() == 0; }

// The group is set first, because once the user id drops, setgid is no longer permitted.
bool become_ordinary_user() { return ::setgid(65534) == 0 && ::setuid(65534) == 0; }

}  // namespace aw::store::testing
