// The instance lock where files lock with flock: the lock file alone.
#include "lib/instance.hpp"

namespace aw::app {

Result<std::unique_ptr<InstanceLock>> try_lock_instance(const DataFolder& data) {
    return hold_lock_file(data);
}

}  // namespace aw::app
