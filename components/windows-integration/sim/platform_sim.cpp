/*
 * Builds the Linux Platform by opening the simulated machine at `options.machine_root` and giving
 * that one machine to every simulated backend. If the machine cannot be opened, the error goes to
 * stderr and the process aborts.
 */
#include <cstdio>
#include <cstdlib>

#include "../src/backends.hpp"
#include "aw/win/sim/machine.hpp"

namespace aw::win {

Platform make_platform(const PlatformOptions& options) {
    using namespace detail;
    auto machine = sim::Machine::open(options.machine_root);
    if (!machine) {
        // Without its machine the Linux build has nothing to run on.
        std::fprintf(stderr, "ardentwave: %s\n", machine.error().display().c_str());
        std::abort();
    }
    // Every backend gets the same machine pointer, so all of them read and change one shared
    // state.
    const MachinePtr m = *machine;
    return Platform{make_sim_registry(m), make_sim_power(m),     make_sim_system(m),
                    make_sim_files(m),    make_sim_shell(m),     make_sim_processes(m),
                    make_sim_counters(m), make_sim_gpu(m),       make_sim_host(m),
                    make_sim_trace(m)};
}

}  // namespace aw::win
