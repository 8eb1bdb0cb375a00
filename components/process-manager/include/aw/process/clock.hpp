#pragma once
// The process list's and the monitor's clock (aw/common/clock.hpp).

#include "aw/common/clock.hpp"

namespace aw::process {

using aw::Clock;
using aw::system_clock;

}  // namespace aw::process
