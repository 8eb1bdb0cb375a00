/*
 * Reads process targets from JSON and carries out priority, efficiency-mode, graceful-close and
 * forced-terminate actions on them, each gated by check_target. A Target is a pid plus its start
 * time in Unix seconds. check_target opens the pid with the caller's rights and confirms, through
 * its creation time, that it is still the named instance. It then classifies the process and
 * refuses anything that is not a User process or is on the user's protection list. The action
 * itself then goes through the handle the check returns, so it reaches the checked instance.
 */
#include "aw/process/control.hpp"

#include "aw/common/json_read.hpp"

#include <fmt/format.h>

#include <limits>

#include "aw/common/log.hpp"
#include "aw/common/unicode.hpp"
#include "aw/win/win_error.hpp"

namespace aw::process {

namespace {

// Log target shared by the close and forced-terminate messages below.
constexpr std::string_view kLogTarget = "aw_process";

// ---- reading a Target -------------------------------------------------------

template <class J>
ReadResult<Target> read_target(const J& value) {
    // Field order fixes the index passed to the callback: 0 is pid, read as 32 bits, and 1 is
    // start_time, read as 64 bits.
    static constexpr StructField kFields[] = {{"pid"}, {"start_time"}};
    static constexpr StructShape kShape{"struct Target", kFields};
    Target out{};
    auto error = read_struct(value, kShape, [&](std::size_t i, const J& field) {
        return i == 0 ? take_read(read_u32(field), out.pid) : take_read(read_u64(field), out.start_time);
    });
    // Any field error aborts the read; no partially filled Target is returned.
    if (error) return std::unexpected(std::move(*error));
    return out;
}

// ---- the check --------------------------------------------------------------

CoreError ended(std::uint32_t pid) { return CoreError::not_found(fmt::format("processo {} já encerrado", pid)); }

// Denied errors read "name: reason", so the user sees which process was refused and why.
CoreError refused(std::string_view name, std::string_view why) {
    return CoreError::denied(fmt::format("{}: {}", name, why));
}

// The table's name of a pid: the name the process list shows.
std::optional<std::string> table_name(win::ProcessApi& api, std::uint32_t pid) {
    // Asks only for the name: path and detail reads are turned off for this look-up.
    win::SnapshotOptions none;
    none.exe = false;
    none.details = false;
    auto r = api.query(pid, none);
    if (!r) return std::nullopt;
    return std::move(r->name);
}

}  // namespace

ReadResult<Target> target_from_json(const json& value) { return read_target(value); }
ReadResult<Target> target_from_json(const ordered_json& value) { return read_target(value); }

// Fails on the first bad element, so the result holds either every target or none. An empty array
// gives an empty vector, and a non-array input is a type error.
ReadResult<std::vector<Target>> targets_from_json(const json& value) {
    if (!value.is_array()) return std::unexpected(invalid_json_type(value, "a sequence"));
    std::vector<Target> out;
    out.reserve(value.size());
    for (const auto& e : value) {
        auto t = read_target(e);
        if (!t) return std::unexpected(std::move(t.error()));
        out.push_back(*t);
    }
    return out;
}

Result<CheckedTarget> check_target(const ProcessEnv& env, const Target& target, const NameSet& protected_names,
                                   std::uint32_t rights) {
    win::ProcessApi& api = env.processes;
    // The idle process and System are the kernel's: refused as such, never
    // taken for a process that has ended because they cannot be opened.
    if (target.pid == 0 || target.pid == 4) {
        auto name = table_name(api, target.pid);
        return fail(refused(name ? *name : std::string(target.pid == 0 ? "System Idle Process" : "System"),
                            reason::kernel));
    }
    // Limited-query rights are always added to the caller's rights, so times, image path and
    // memory can be read on this same handle.
    auto opened = api.open(target.pid, rights | win::access::query_limited_information);
    if (!opened) {
        // ERROR_INVALID_PARAMETER: the pid names no process.
        if (opened.error() == win::codes::invalid_parameter) return fail(ended(target.pid));
        // Any other open failure: a second look in the process table tells an ended process apart
        // from one that runs but cannot be opened.
        auto listed = api.query(target.pid);
        if (!listed) return fail(ended(target.pid));
        // It runs but cannot be opened: its identity cannot be checked, so it
        // is refused like any protected process, with its class's reason.
        const Classification c =
            classify_process(env, target.pid, listed->name, listed->exe, target.pid == api.current_pid());
        return fail(refused(listed->name, c.reason ? std::string_view(*c.reason) : reason::protected_or_other_user));
    }
    std::unique_ptr<win::ProcessHandle> handle = std::move(*opened);

    // The handle keeps this instance's pid from being reused, so from here on
    // every look-up by pid concerns the same process.
    auto times = handle->times();
    // A non-zero exit time means the process has already exited and only the handle keeps its
    // object alive.
    if (times && times->exit != 0) return fail(ended(target.pid));
    auto name = table_name(api, target.pid);
    if (!name) return fail(ended(target.pid));
    // Times are checked only after the name, so a process gone from the table is reported as ended
    // rather than refused.
    if (!times) return fail(refused(*name, reason::protected_or_other_user));
    // The comparison is in whole seconds, the unit a Target carries; e.g. a target with start_time
    // 1000 whose handle now reports a creation at second 1001 is rejected as a reused pid.
    if (win::filetime_to_unix_seconds(times->creation) != target.start_time)
        return fail(CoreError::invalid(fmt::format("PID {} foi reutilizado por outro processo", target.pid)));

    TargetProcess process;
    process.name = std::move(*name);
    // Path and memory are optional; a failed read leaves the path empty and mem at its default.
    if (auto path = handle->image_path()) process.exe = std::move(*path);
    if (auto mem = handle->memory()) process.mem = mem->working_set;

    // Descendants of the program are judged by the remaining tests here.
    const Classification c =
        classify_process(env, target.pid, process.name, process.exe, target.pid == api.current_pid());
    // Only the process itself counts as own here (pid equal to the current pid), so its
    // descendants are judged by the remaining tests.
    if (c.cls != ProcessClass::User)
        return fail(refused(process.name, c.reason ? std::string_view(*c.reason) : reason::protected_or_other_user));
    // Protection-list keys are lower case, so the name is lowered before the look-up.
    if (protected_names.contains(unicode_lower(process.name)))
        return fail(CoreError::denied(fmt::format("{} está na sua lista de proteção", process.name)));
    return CheckedTarget{std::move(process), std::move(handle)};
}

std::string_view priority_level_text(PriorityLevel level) noexcept {
    switch (level) {
        case PriorityLevel::BelowNormal: return "BelowNormal";
        case PriorityLevel::Normal: return "Normal";
        case PriorityLevel::AboveNormal: return "AboveNormal";
    }
    // Reached only for a value outside the enum's three members.
    return "Normal";
}

std::uint32_t priority_class_of(PriorityLevel level) noexcept {
    switch (level) {
        case PriorityLevel::BelowNormal: return win::priority_class::below_normal;
        case PriorityLevel::Normal: return win::priority_class::normal;
        case PriorityLevel::AboveNormal: return win::priority_class::above_normal;
    }
    return win::priority_class::normal;
}

// Any priority class other than these three gives nullopt, since PriorityLevel cannot represent
// it.
std::optional<PriorityLevel> priority_level_of(std::uint32_t cls) noexcept {
    if (cls == win::priority_class::normal) return PriorityLevel::Normal;
    if (cls == win::priority_class::below_normal) return PriorityLevel::BelowNormal;
    if (cls == win::priority_class::above_normal) return PriorityLevel::AboveNormal;
    return std::nullopt;
}

// Default sets neither mask and keeps their default-constructed values. Off takes control of
// execution speed with its state bit clear, and On sets both the control and the state bit.
win::PowerThrottlingState throttling_state(EfficiencyMode mode) noexcept {
    win::PowerThrottlingState s;
    s.version = win::kPowerThrottlingCurrentVersion;
    switch (mode) {
        case EfficiencyMode::Default: break;
        case EfficiencyMode::Off: s.control_mask = win::kPowerThrottlingExecutionSpeed; break;
        case EfficiencyMode::On:
            s.control_mask = win::kPowerThrottlingExecutionSpeed;
            s.state_mask = win::kPowerThrottlingExecutionSpeed;
            break;
    }
    return s;
}

// nullopt when the process cannot be opened or its class is not one of the three levels.
std::optional<PriorityLevel> get_priority(win::ProcessApi& api, std::uint32_t pid) {
    auto h = api.open(pid, win::access::query_limited_information);
    if (!h) return std::nullopt;
    auto cls = (*h)->priority_class();
    if (!cls) return std::nullopt;
    return priority_level_of(*cls);
}

// Returns the level before the change, or nullopt when it was unreadable or outside the three
// levels. The new class is set even when the old one could not be read.
Result<std::optional<PriorityLevel>> set_priority(const ProcessEnv& env, const Target& target,
                                                 const NameSet& protected_names, PriorityLevel level) {
    auto checked = check_target(env, target, protected_names, win::access::set_information);
    if (!checked) return fail(checked.error());
    win::ProcessHandle& h = *checked->handle;
    std::optional<PriorityLevel> previous;
    if (auto cls = h.priority_class()) previous = priority_level_of(*cls);
    if (auto set = h.set_priority_class(priority_class_of(level)); !set) return fail(win::win_error(set.error()));
    return previous;
}

Result<void> set_efficiency_mode(const ProcessEnv& env, const Target& target, const NameSet& protected_names,
                                 EfficiencyMode mode) {
    auto checked = check_target(env, target, protected_names, win::access::set_information);
    if (!checked) return fail(checked.error());
    if (auto set = checked->handle->set_power_throttling(throttling_state(mode)); !set)
        return fail(win::win_error(set.error()));
    return {};
}

std::string_view close_outcome_kind_word(CloseOutcome::Kind kind) noexcept {
    switch (kind) {
        case CloseOutcome::Kind::Closed: return "closed";
        case CloseOutcome::Kind::StillRunning: return "still_running";
        case CloseOutcome::Kind::NoWindow: return "no_window";
    }
    return "closed";
}

ordered_json close_outcome_json(const CloseOutcome& o) {
    ordered_json j = ordered_json::object();
    j["kind"] = close_outcome_kind_word(o.kind);
    j["name"] = o.name;
    switch (o.kind) {
        case CloseOutcome::Kind::Closed:
            j["graceful"] = o.graceful;
            j["freed_mem"] = o.freed_mem;
            break;
        case CloseOutcome::Kind::StillRunning: j["windows"] = o.windows; break;
        case CloseOutcome::Kind::NoWindow: break;
    }
    return j;
}

// Needs only synchronize rights: the close request goes to the windows, and the handle is used
// just to wait.
Result<CloseOutcome> close_gracefully(const ProcessEnv& env, const Target& target, const NameSet& protected_names,
                                      std::uint32_t wait_ms) {
    auto checked = check_target(env, target, protected_names, win::access::synchronize);
    if (!checked) return fail(checked.error());
    const TargetProcess& p = checked->process;

    std::uint64_t posted = 0;
    // Counts only real windows of this pid whose post succeeded; if none succeeded, NoWindow is
    // returned at once, without waiting.
    for (const win::WindowInfo& w : env.processes.top_level_windows().windows)
        if (w.pid == target.pid && win::is_real_window(w) && env.processes.post_close(w.id)) ++posted;
    if (posted == 0) return CloseOutcome::no_window(p.name);

    log::info(kLogTarget, "WM_CLOSE enviado", {{"pid", target.pid}, {"name", p.name}, {"windows", posted}});
    // Waiting on the handle held since the check: a process that ended in
    // between counts as ended, and no other process can take its place.
    if (checked->handle->wait(wait_ms) == win::WaitResult::Signaled)
        return CloseOutcome::closed(p.name, true, p.mem);
    return CloseOutcome::still_running(p.name, posted);
}

std::string closes_left_at_quit_text(std::size_t left) {
    return fmt::format("{} aplicativo(s) não foram fechados: o Ardentwave está encerrando.", left);
}

// Both rights are requested up front so the same checked handle can terminate and then wait.
Result<CloseOutcome> force_terminate(const ProcessEnv& env, const Target& target, const NameSet& protected_names) {
    auto checked =
        check_target(env, target, protected_names, win::access::terminate | win::access::synchronize);
    if (!checked) return fail(checked.error());
    const TargetProcess& p = checked->process;

    log::warn(kLogTarget, "encerramento forçado confirmado pelo usuário", {{"pid", target.pid}, {"name", p.name}});
    // The process is ended with exit code 1; a failure is turned into a Windows error result.
    if (auto done = checked->handle->terminate(1); !done) return fail(win::win_error(done.error()));
    // The outcome is the same whether or not it is gone within the wait.
    (void)checked->handle->wait(3000);
    return CloseOutcome::closed(p.name, false, p.mem);
}

// Works by pid alone, with no start-time check. A failed open counts as exited only for invalid
// parameter, meaning no process has that pid; any other open failure gives false.
bool wait_for_exit(win::ProcessApi& api, std::uint32_t pid, std::uint32_t wait_ms) {
    auto h = api.open(pid, win::access::synchronize);
    if (!h) return h.error() == win::codes::invalid_parameter;
    return (*h)->wait(wait_ms) == win::WaitResult::Signaled;
}

}  // namespace aw::process
