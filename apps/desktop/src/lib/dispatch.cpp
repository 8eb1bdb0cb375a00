#include "lib/dispatch.hpp"

#include <fmt/format.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>

#include "aw/common/log.hpp"
#include "aw/store/snapshot_store.hpp"
#include "lib/logging.hpp"
#include "lib/shell.hpp"
#include "lib/state.hpp"

namespace aw::app {

// ---- responder -----------------------------------------------------------------

Responder::~Responder() {
    if (fn_) settle(Answer{Answer::Kind::Unanswered, {}});
}

void Responder::settle(Answer answer) {
    auto fn = std::exchange(fn_, nullptr);
    if (!fn) return;
    try {
        fn(std::move(answer));
    } catch (...) {
        // The caller has gone; nothing is left to tell.
    }
}

void Responder::success(std::string json_text) { settle(Answer{Answer::Kind::Success, std::move(json_text)}); }

void Responder::failure(const aw::json& value) {
    settle(Answer{Answer::Kind::Failure, value.dump(-1, ' ', false, aw::json::error_handler_t::replace)});
}

// ---- texts ----------------------------------------------------------------------

aw::json command_error_value(CoreError error) { return aw::json(error.display()); }

std::string state_not_managed_text(std::string_view command) {
    return fmt::format(
        "state not managed for field `app` on command `{}`; the state must be registered before the command is used",
        command);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
    return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    return fmt::format("command {} missing required key {}", command, key);
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view why) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

namespace {

std::optional<std::string> exception_message(std::exception_ptr error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        if (s != nullptr) return std::string(s);
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

std::string panicked_task_text(std::uint64_t task, std::exception_ptr error) {
    const auto message = exception_message(error);
    if (!message) return fmt::format("task {} panicked", task);
    std::string quoted;
    log::append_json_string(quoted, *message);
    return fmt::format("task {} panicked with message {}", task, quoted);
}

std::string cancelled_task_text(std::uint64_t task) { return fmt::format("task {} was cancelled", task); }

// ---- readers ----------------------------------------------------------------------

ReadResult<const aw::json*> argument_value(const Invocation& in, std::string_view key) {
    if (std::holds_alternative<RawBytes>(in.args)) return std::unexpected(bytes_payload_text(in.name, key));
    const aw::json& args = std::get<aw::json>(in.args);
    if (!args.is_object()) return std::unexpected(missing_key_text(in.name, key));
    const auto it = args.find(key);
    if (it == args.end()) return std::unexpected(missing_key_text(in.name, key));
    for (const RepeatedKey& r : in.repeated)
        if (r.top == key) return std::unexpected(invalid_args_text(in.name, key, fmt::format("duplicate field `{}`", r.key)));
    return &*it;
}

// ---- matching ----------------------------------------------------------------------

namespace {

const CommandSpec* scan(std::span<const CommandSpec> table, std::string_view name) {
    for (const CommandSpec& c : table)
        if (c.name.size() == name.size() && c.name == name) return &c;
    return nullptr;
}

// The program's table grouped by name length, built once: a request's name
// is compared with the few names of its own length.
class LengthIndex {
public:
    explicit LengthIndex(std::span<const CommandSpec> table) {
        for (const CommandSpec& c : table) {
            if (c.name.size() >= by_length_.size()) by_length_.resize(c.name.size() + 1);
            by_length_[c.name.size()].push_back(&c);
        }
    }
    const CommandSpec* find(std::string_view name) const {
        if (name.size() >= by_length_.size()) return nullptr;
        for (const CommandSpec* c : by_length_[name.size()])
            if (c->name == name) return c;
        return nullptr;
    }

private:
    std::vector<std::vector<const CommandSpec*>> by_length_;
};

}  // namespace

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
    const auto program = command_table();
    if (table.data() == program.data() && table.size() == program.size()) {
        static const LengthIndex index(program);
        return index.find(name);
    }
    return scan(table, name);
}

// ---- running -------------------------------------------------------------------------

namespace {

std::atomic<std::uint64_t> g_next_task{1};

// An answer this large (the process list of a busy machine) leaves megabytes
// of freed blocks in the allocator of the thread that built it.
constexpr std::size_t kLargeAnswer = 256 * 1024;

// Gives the freed pages back to the system: glibc keeps them per thread
// otherwise, and the program's memory grows with each thread that once built
// a large answer.
void release_freed_memory() {
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}

void answer(Responder& responder, CommandResult result) {
    if (!result) {
        responder.failure(command_error_value(std::move(result.error())));
        return;
    }
    std::string text;
    try {
        text = aw::to_compact(*result);
    } catch (const std::exception& e) {
        responder.failure(aw::json(fmt::format("JSON error: {}", e.what())));
        return;
    }
    result = CommandResult();  // the tree is no longer needed once it is text
    const bool large = text.size() >= kLargeAnswer;
    responder.success(std::move(text));
    if (large) release_freed_memory();
}

// Runs `step`; an exception is the task's panic: logged as "pânico" and
// answered with the failed-task text. True when the step returned.
template <class Step>
bool guarded(Responder& responder, std::uint64_t task, Step&& step) {
    try {
        step();
        return true;
    } catch (...) {
        const auto error = std::current_exception();
        log_panic(panic_text(error));
        responder.failure(aw::json(panicked_task_text(task, error)));
        return false;
    }
}

// Fetches the state (when used) and reads the arguments. None when the
// request was answered with a failure.
std::optional<Body> prepare(const CommandSpec& entry, CommandRequest& request, std::uint64_t task) {
    Invocation in{std::move(request.name), std::move(request.args), nullptr, request.app, std::move(request.repeated)};
    if (entry.uses_state) {
        in.state = request.app ? request.app->state() : nullptr;
        if (!in.state) {
            request.responder.failure(aw::json(state_not_managed_text(in.name)));
            return std::nullopt;
        }
    }
    std::optional<Body> body;
    guarded(request.responder, task, [&] {
        auto bound = entry.prepare(in);
        if (!bound) {
            request.responder.failure(bound.error());
            return;
        }
        body = std::move(*bound);
    });
    return body;
}

// A command that changes the machine or a stored document, counted from its
// dispatch until its body has returned (or its work was dropped unrun), so
// that the quit can wait for it.
class RunningChange {
public:
    RunningChange() = default;
    explicit RunningChange(std::shared_ptr<AppShell> app) : app_(std::move(app)) {
        if (app_) app_->running_changes().enter();
    }
    RunningChange(RunningChange&& other) noexcept : app_(std::move(other.app_)) {}
    RunningChange& operator=(RunningChange&& other) noexcept {
        if (this != &other) {
            end();
            app_ = std::move(other.app_);
        }
        return *this;
    }
    RunningChange(const RunningChange&) = delete;
    ~RunningChange() { end(); }
    void end() noexcept {
        if (auto app = std::move(app_)) app->running_changes().leave();
    }

private:
    std::shared_ptr<AppShell> app_;
};

// Work handed to the runtime: answers "cancelled" when dropped unrun.
struct PendingJob {
    Body body;
    Responder responder;
    std::uint64_t task;
    RunningChange change;
    bool ran = false;

    PendingJob(Body b, Responder r, std::uint64_t t, RunningChange c)
        : body(std::move(b)), responder(std::move(r)), task(t), change(std::move(c)) {}
    PendingJob(const PendingJob&) = delete;
    ~PendingJob() {
        if (!ran) responder.failure(aw::json(cancelled_task_text(task)));
    }
    void run() {
        ran = true;
        {
            // A command is one change: under another program's lock it is
            // refused after one wait, whatever number of writes it makes.
            const store::SharedLockWait one_wait;
            guarded(responder, task, [&] { answer(responder, body()); });
        }
        change.end();
    }
};

struct PendingRequest {
    const CommandSpec* entry;
    CommandRequest request;
    std::uint64_t task;
    RunningChange change;
    bool ran = false;

    PendingRequest(const CommandSpec* s, CommandRequest r, std::uint64_t t, RunningChange c)
        : entry(s), request(std::move(r)), task(t), change(std::move(c)) {}
    PendingRequest(const PendingRequest&) = delete;
    ~PendingRequest() {
        if (!ran) request.responder.failure(aw::json(cancelled_task_text(task)));
    }
};

}  // namespace

bool dispatch_with(std::span<const CommandSpec> table, CommandRequest request) {
    const CommandSpec* entry = find_command(table, request.name);
    if (entry == nullptr || entry->prepare == nullptr) return false;  // released unanswered
    const std::uint64_t task = g_next_task.fetch_add(1);

    // Counted before the check: a quit that begins after the check waits for
    // this change, and one that began before it is seen here.
    RunningChange change;
    if (entry->changes && request.app) {
        change = RunningChange(request.app);
        if (request.app->quitting()) {
            change.end();
            request.responder.failure(command_error_value(quitting_error()));
            return true;
        }
    }

    if (entry->mode == Mode::Sync) {
        auto body = prepare(*entry, request, task);
        if (!body) return true;
        if (entry->writes_database && request.app) {
            // Another process holding the database's write lock makes a write
            // wait up to the busy timeout: never on the server's own threads.
            auto job = std::make_unique<PendingJob>(std::move(*body), std::move(request.responder), task, std::move(change));
            request.app->runtime().spawn_blocking([job = std::move(job)]() mutable { job->run(); });
            return true;
        }
        guarded(request.responder, task, [&] { answer(request.responder, (*body)()); });
        return true;
    }

    // The task: state and arguments on a worker, the body on the blocking pool.
    std::shared_ptr<AppShell> app = request.app;
    auto pending = std::make_unique<PendingRequest>(entry, std::move(request), task, std::move(change));
    app->runtime().spawn([pending = std::move(pending)]() mutable {
        pending->ran = true;
        auto body = prepare(*pending->entry, pending->request, pending->task);
        if (!body) return;
        auto job = std::make_unique<PendingJob>(std::move(*body), std::move(pending->request.responder), pending->task,
                                                std::move(pending->change));
        auto& runtime = pending->request.app->runtime();
        runtime.spawn_blocking([job = std::move(job)]() mutable { job->run(); });
    });
    return true;
}

bool dispatch_command(CommandRequest request) { return dispatch_with(command_table(), std::move(request)); }

}  // namespace aw::app
