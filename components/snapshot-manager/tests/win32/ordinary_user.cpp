// The Windows build runs its tests under Wine, whose account cannot be left.
#include "ordinary_user.hpp"

namespace aw::store::testing {

bool can_become_ordinary_user() { return false; }

bool become_ordinary_user() { return false; }

}  // namespace aw::store::testing
