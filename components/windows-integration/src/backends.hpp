/*
 * Declares one factory per domain backend, and which set exists depends on the build: on Windows
 * the win32 factories take no arguments, while elsewhere every sim factory takes the same shared
 * Machine, so all domains read and write that one simulated machine's documents. make_platform()
 * combines the results into a platform.
 */
#pragma once
// Factories of each domain's backend; make_platform() puts them together.

#include <memory>

#include "aw/win/platform.hpp"

#ifndef _WIN32
namespace aw::win::sim {
// A forward declaration is enough because only shared_ptr to Machine appears below.
class Machine;
}
#endif

namespace aw::win::detail {

#ifdef _WIN32
std::shared_ptr<Registry> make_win32_registry();
std::shared_ptr<PowerApi> make_win32_power();
std::shared_ptr<SystemApi> make_win32_system();
std::shared_ptr<FileInfoApi> make_win32_files();
std::shared_ptr<ShellApi> make_win32_shell();
std::shared_ptr<ProcessApi> make_win32_processes();
std::shared_ptr<CounterApi> make_win32_counters();
std::shared_ptr<GpuApi> make_win32_gpu();
std::shared_ptr<HostApi> make_win32_host();
std::shared_ptr<TraceApi> make_win32_trace();
#else
using MachinePtr = std::shared_ptr<sim::Machine>;
std::shared_ptr<Registry> make_sim_registry(MachinePtr m);
std::shared_ptr<PowerApi> make_sim_power(MachinePtr m);
std::shared_ptr<SystemApi> make_sim_system(MachinePtr m);
std::shared_ptr<FileInfoApi> make_sim_files(MachinePtr m);
std::shared_ptr<ShellApi> make_sim_shell(MachinePtr m);
std::shared_ptr<ProcessApi> make_sim_processes(MachinePtr m);
std::shared_ptr<CounterApi> make_sim_counters(MachinePtr m);
std::shared_ptr<GpuApi> make_sim_gpu(MachinePtr m);
std::shared_ptr<HostApi> make_sim_host(MachinePtr m);
std::shared_ptr<TraceApi> make_sim_trace(MachinePtr m);
#endif

}  // namespace aw::win::detail
