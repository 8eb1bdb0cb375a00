#pragma once
// The simulated machine's registry for the other simulated domains.

#include <memory>

#include "aw/win/registry.hpp"

namespace aw::win::sim {

class Machine;

// `system_access`: writes to HKEY_LOCAL_MACHINE as the system's own services
// make them (power settings), whatever the process's elevation; otherwise
// they need an elevated process as on Windows.
std::shared_ptr<Registry> machine_registry(std::shared_ptr<Machine> machine, bool system_access);

}  // namespace aw::win::sim
