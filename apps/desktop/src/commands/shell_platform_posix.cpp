/*
 * Finds the running program through /proc/self/exe and, after an elevated launch, starts the copy
 * itself with posix_spawn. The copy gets this process's environment with the elevated variable
 * forced to 1, and only descriptors 0 to 2.
 */
#include "commands/shell_platform.hpp"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/types.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "aw/win/sim/machine.hpp"

extern char** environ;

#include "lib/instance.hpp"

namespace aw::app {

Result<std::string> own_executable_path(const win::Platform&) {
    std::error_code ec;
    // The symlink resolves to the executable's path, and a failure comes back through the error
    // code instead of an exception.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(CoreError::win(IoError::from_error_code(ec).text()));
    return exe.string();
}

// The elevated copy is started with the arguments the shell was given,
// elevated through its own environment.
Result<void> after_elevated_launch(const std::string& exe, const std::vector<std::string>& args) {
    const std::string marker = fmt::format("{}=1", win::sim::kSimElevatedEnv);
    const std::string prefix = fmt::format("{}=", win::sim::kSimElevatedEnv);
    std::vector<char*> envp;
    // Every inherited entry for the variable is dropped, so the child sees exactly one, the "=1"
    // marker.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) envp.push_back(*e);
    // The marker and argument pointers point into locals and `args`, which stay alive until
    // posix_spawn returns.
    envp.push_back(const_cast<char*>(marker.c_str()));
    envp.push_back(nullptr);
    // argv[0] is the executable's own path, followed by the shell's arguments in order.
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the standard streams: not this instance's sockets, log or database.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, which is why rc goes
    // straight to from_os.
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(CoreError::win(IoError::from_os(rc).text()));
    return {};
}

}  // namespace aw::app
