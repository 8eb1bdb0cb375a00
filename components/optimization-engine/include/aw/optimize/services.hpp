#pragma once
// What the diagnostics, the planner and the plan execution reach beyond the
// monitor: the startup entries, the cleanup categories, the elevation of the
// program, and the three actions a plan runs. The program binds them to the
// platform once (`platform_services`); tests hand in scripted ones.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "aw/cleanup/cleanup.hpp"
#include "aw/common/error.hpp"
#include "aw/common/stop_flag.hpp"
#include "aw/process/control.hpp"
#include "aw/startup/startup.hpp"

namespace aw::win {
struct Platform;
}

namespace aw::optimize {

struct OptimizeServices {
    // Reads; an unset function reads as nothing (no entry, no category, not elevated).
    std::function<std::vector<startup::StartupEntry>()> list_startup_entries;
    std::function<std::vector<cleanup::CleanupScanEntry>()> analyze_cleanup;
    std::function<bool()> is_elevated;

    // Actions of a plan; an execution calls the ones its selection needs, so
    // those must be set.
    // Cleans one category, confirmed, with the program's own logs folder.
    std::function<Result<cleanup::CleanupReport>(cleanup::CleanupCategory)> run_cleanup;
    // Disables one entry and gives its approval value from before.
    std::function<Result<startup::ApprovedBackup>(std::string_view entry_id)> disable_startup;
    // The entry's value a disable would replace, read before the change so the
    // planned journal row can hold it; unset: the row holds the id only until
    // the change has run.
    std::function<Result<startup::ApprovedBackup>(std::string_view entry_id)> read_startup_backup;
    std::function<Result<process::CloseOutcome>(const process::Target&, const process::NameSet& protected_names,
                                                std::uint32_t wait_ms)>
        close_gracefully;
};

// The services over the machine this build runs on; `own_logs_dir` is the
// folder the `own_logs` category cleans. `stop` is the program's quit flag,
// which the cleanups read between files (it must outlive the services);
// `cleanup_probe` is told as a cleanup's `step_probe` is.
OptimizeServices platform_services(const win::Platform& platform, std::filesystem::path own_logs_dir,
                                   const StopFlag* stop = nullptr,
                                   std::function<void(std::string_view)> cleanup_probe = {});

}  // namespace aw::optimize
