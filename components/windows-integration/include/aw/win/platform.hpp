#pragma once
// The seam between Ardentwave's logic and the machine. Each domain is one small
// interface in Windows terms; the Windows build implements them with the
// Windows API (win32/), the Linux build over a simulated Windows machine held
// in a folder (sim/). Logic above the seam takes the interfaces it needs, so
// unit tests hand it small doubles instead.
//
// Texts cross the seam as UTF-8; the Windows backend converts to and from
// UTF-16 at the call.

#include <filesystem>
#include <memory>

namespace aw::win {

class Registry;      // registry.hpp: typed read, enumerate, set, delete
class PowerApi;      // power.hpp: schemes, friendly names, active scheme, overlays, power status
class SystemApi;     // system.hpp: OS facts, elevation, known folders, environment
class FileInfoApi;   // files.hpp: version resources, signatures
class ShellApi;      // shell.hpp: start a program, open a URI, reveal a file
class ProcessApi;    // processes.hpp: snapshot, times, memory, I/O, priority, throttling, windows, close, end
class CounterApi;    // counters.hpp: performance counters
class GpuApi;        // gpu.hpp: adapters and their live figures
class HostApi;       // host.hpp: host name, processor, memory status, disks, uptime
class TraceApi;      // etw.hpp: real-time trace sessions

struct Platform {
    std::shared_ptr<Registry> registry;
    std::shared_ptr<PowerApi> power;
    std::shared_ptr<SystemApi> system;
    std::shared_ptr<FileInfoApi> files;
    std::shared_ptr<ShellApi> shell;
    std::shared_ptr<ProcessApi> processes;
    std::shared_ptr<CounterApi> counters;
    std::shared_ptr<GpuApi> gpu;
    std::shared_ptr<HostApi> host;
    std::shared_ptr<TraceApi> trace;
};

struct PlatformOptions {
    // Linux build only: the simulated machine's root folder. Empty means the
    // seeded machine in the data folder (see aw/win/sim/machine.hpp).
    std::filesystem::path machine_root;
};

// The machine this build runs on.
Platform make_platform(const PlatformOptions& options = {});

}  // namespace aw::win
