#pragma once
// One program per data folder. Two copies on one folder would each keep their
// own lists in memory and clean the same folders at once, so the first holds
// a lock on the folder for its whole life (on Windows a named mutex as well),
// and a later launch asks it to show its window and ends.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "aw/common/error.hpp"
#include "lib/folders.hpp"

namespace aw::app {

// Held for the program's life; released when destroyed (or by the system when
// the process ends, however it ends).
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
};

// The lock of the data folder (one source file per platform); null when
// another running program holds it; an error when the lock file cannot be
// made at all.
Result<std::unique_ptr<InstanceLock>> try_lock_instance(const DataFolder& data);

// The request header and route through which a later launch asks the running
// program to show its window. The token allows that and nothing else.
inline constexpr std::string_view kInstanceHeader = "X-Ardentwave-Instance";
inline constexpr std::string_view kInstanceShowRoute = "/instance/show";

// The argument of a copy started to take over (the elevated relaunch): it waits
// a few seconds for the instance that started it to end, instead of handing over.
inline constexpr std::string_view kRelaunchedArg = "--relaunched";
// Runs without a window or tray, printing its address; the elevated copy of
// such a run is started with it too.
inline constexpr std::string_view kHeadlessArg = "--headless";

// The lock file of the data folder, reached without following a link (both
// platforms' locks hold it): null when another program holds it; a link at its
// name is refused, with a text and a log line that say where.
Result<std::unique_ptr<InstanceLock>> hold_lock_file(const DataFolder& data);

// Written by the running program once it serves: its port and show token, in
// <data>/instance.json, readable by its user only, reached without following a
// link (one there is refused, with a text and a log line that say where).
Result<void> publish_instance(const DataFolder& data, std::uint16_t port, std::string_view token);

// A later launch: asks the program whose instance.json is in `data_dir` to
// show its window; false when it could not be reached within two seconds.
bool ask_running_instance_to_show(const std::filesystem::path& data_dir);

}  // namespace aw::app
