#pragma once
// The simulated machine's process, counter, GPU and host backends with their
// clock and live sources as parameters, for tests that move time by hand or
// read a fake /proc tree. make_platform() uses the system clock and the host's
// real /proc and /sys.

#include <memory>

#include "aw/win/counters.hpp"
#include "aw/win/gpu.hpp"
#include "aw/win/host.hpp"
#include "aw/win/processes.hpp"
#include "aw/win/sim/live_clock.hpp"
#include "aw/win/sim/live_sources.hpp"

namespace aw::win::sim {

class Machine;

std::shared_ptr<ProcessApi> make_live_processes(std::shared_ptr<Machine> machine, SimClock clock);
std::shared_ptr<CounterApi> make_live_counters(std::shared_ptr<Machine> machine, SimClock clock,
                                               proc::Sources sources = {});
std::shared_ptr<GpuApi> make_live_gpu(std::shared_ptr<Machine> machine, SimClock clock);
std::shared_ptr<HostApi> make_live_host(std::shared_ptr<Machine> machine, SimClock clock,
                                        proc::Sources sources = {});

}  // namespace aw::win::sim
