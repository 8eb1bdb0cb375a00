// The engine's services bound to the machine this build runs on.
#include "aw/optimize/services.hpp"

#include "aw/win/os_queries.hpp"
#include "aw/win/platform.hpp"

namespace aw::optimize {

// Every callable in the returned table captures shared pointers, so the contexts, the logs path
// and the platform APIs built here stay alive for as long as any copy of the table does, not just
// while this call's locals exist.
OptimizeServices platform_services(const win::Platform& platform, std::filesystem::path own_logs_dir,
                                   const StopFlag* stop, std::function<void(std::string_view)> cleanup_probe) {
    auto startup_ctx = std::make_shared<const startup::StartupContext>(startup::startup_context(platform));
    // The cleanup context is made mutable, unlike the startup one, because its stop flag and step
    // probe are set after it is built.
    auto cleanup_ctx = std::make_shared<cleanup::CleanupContext>(cleanup::cleanup_context(platform));
    // The plan's cleanups stop at the quit between files, as the page's do.
    cleanup_ctx->stop = stop;
    cleanup_ctx->step_probe = std::move(cleanup_probe);
    auto logs = std::make_shared<const std::filesystem::path>(std::move(own_logs_dir));
    // These copies share ownership with the platform, so close_gracefully keeps working even if
    // the platform object goes away first.
    std::shared_ptr<win::ProcessApi> processes = platform.processes;
    std::shared_ptr<win::SystemApi> system = platform.system;

    OptimizeServices s;
    s.list_startup_entries = [startup_ctx] { return startup::list_startup_entries(*startup_ctx); };
    s.analyze_cleanup = [cleanup_ctx, logs] { return cleanup::analyze_all_cleanup(*cleanup_ctx, *logs); };
    s.is_elevated = [system] { return win::is_elevated(*system); };
    s.run_cleanup = [cleanup_ctx, logs](cleanup::CleanupCategory c) {
        return cleanup::run_cleanup(*cleanup_ctx, c, *logs, true);
    };
    s.disable_startup = [startup_ctx](std::string_view id) {
        return startup::set_startup_enabled(*startup_ctx, id, false);
    };
    s.read_startup_backup = [startup_ctx](std::string_view id) {
        return startup::read_startup_backup(*startup_ctx, id);
    };
    s.close_gracefully = [processes, system](const process::Target& target, const process::NameSet& protected_names,
                                             std::uint32_t wait_ms) {
        // A fresh ProcessEnv is built on each call from the two captured APIs.
        return process::close_gracefully(process::ProcessEnv{*processes, *system}, target, protected_names, wait_ms);
    };
    return s;
}

}  // namespace aw::optimize
