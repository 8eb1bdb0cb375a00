#pragma once
// The command dispatcher: the one handler of every command request from the
// front end. It matches the name against the fixed table of commands, fetches
// the application state for the commands that use it, reads their arguments
// by key in the table's order, runs the body at once (synchronous commands)
// or as a task whose blocking work runs on the blocking pool (asynchronous
// ones), and answers the request exactly once with the JSON result or the
// error text as a JSON string.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"
#include "aw/common/json_read.hpp"
#include "aw/process/control.hpp"

namespace aw::app {

class AppShell;
struct AppState;

// A request body that is not JSON (the front end never sends one).
struct RawBytes {
    std::string bytes;
};
using Payload = std::variant<aw::json, RawBytes>;

struct Answer {
    enum class Kind : std::uint8_t { Success, Failure, Unanswered };
    Kind kind = Kind::Unanswered;
    // Success: the result's JSON text ("null" for none). Failure: a JSON string.
    std::string json;
};

// Settles the caller's pending call, once. A responder released without an
// answer (a request that was not handled) reports Unanswered instead.
class Responder {
public:
    using Fn = std::move_only_function<void(Answer)>;
    explicit Responder(Fn fn) : fn_(std::move(fn)) {}
    Responder(Responder&& other) noexcept : fn_(std::exchange(other.fn_, nullptr)) {}
    Responder& operator=(Responder&&) = delete;
    Responder(const Responder&) = delete;
    ~Responder();

    void success(std::string json_text);
    void failure(const aw::json& value);

private:
    void settle(Answer answer);
    Fn fn_;
};

struct CommandRequest {
    std::string name;
    Payload args;
    // The application handle of the sender.
    std::shared_ptr<AppShell> app;
    Responder responder;
    // The arguments that are repeated or hold a repeated key (the body was
    // read keeping the later value): refused when the command reads them,
    // ignored like any other undeclared argument otherwise.
    std::vector<RepeatedKey> repeated = {};
};

// What a command's argument reader and body see of the request.
struct Invocation {
    std::string name;
    Payload args;
    std::shared_ptr<AppState> state;  // null for the commands that do not use it
    std::shared_ptr<AppShell> app;
    std::vector<RepeatedKey> repeated = {};
};

using CommandResult = Result<aw::ordered_json>;
using Body = std::move_only_function<CommandResult()>;
// Reads the command's arguments in table order and binds them to its body;
// the first failing argument gives the failure value (a JSON string).
using Prepare = std::expected<Body, aw::json> (*)(const Invocation&);

enum class Mode : std::uint8_t { Sync, Async };

// One row of the table: all the dispatcher needs to know of a command.
struct CommandSpec {
    std::string_view name;
    Mode mode;
    // Whether the body writes the database. A synchronous command that does
    // runs on the blocking pool: another process holding the database's write
    // lock makes the write wait, and the server's threads never do.
    bool writes_database;
    // Whether the body can change the machine or a stored document. Once the
    // program quits such a command is refused with the quit's one text,
    // before its arguments are read; one already running is waited for by
    // the quit, so that its journal row or document is never cut short.
    bool changes;
    // Whether the body takes the application state (fetched before the
    // arguments are read).
    bool uses_state;
    // Null while the command's body is not part of the program: the name is
    // then not handled.
    Prepare prepare;
};

// The program's table of commands (src/commands/command_table.cpp).
std::span<const CommandSpec> command_table();

// Handles the request when its name is one of the table's commands with a
// body: true, and the request is answered (at once or by its task). False
// otherwise: the request is released unanswered.
bool dispatch_command(CommandRequest request);
// The same over another table (tests).
bool dispatch_with(std::span<const CommandSpec> table, CommandRequest request);

// Exact, case-sensitive byte match. Over the program's table, the names of
// the request's length only: a length no command has compares nothing.
const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);

// ---- answers -------------------------------------------------------------------

// The error's display text as a JSON string.
aw::json command_error_value(CoreError error);

// "state not managed for field `app` on command `<name>`; ...".
std::string state_not_managed_text(std::string_view command);

// The text of a task that ended abnormally: "task N panicked with message
// \"...\"" (the message quoted with escapes), "task N panicked" without one.
std::string panicked_task_text(std::uint64_t task, std::exception_ptr error);
std::string cancelled_task_text(std::uint64_t task);

// ---- argument readers ----------------------------------------------------------

// A Target in either form (process::target_from_json).
using process::Target;

template <class T>
struct ArgReader;

template <>
struct ArgReader<std::string> {
    static ReadResult<std::string> read(const aw::json& v) { return read_string(v); }
};
template <>
struct ArgReader<bool> {
    static ReadResult<bool> read(const aw::json& v) { return read_bool(v); }
};
template <>
struct ArgReader<std::uint32_t> {
    static ReadResult<std::uint32_t> read(const aw::json& v) { return read_u32(v); }
};
template <>
struct ArgReader<std::vector<std::string>> {
    static ReadResult<std::vector<std::string>> read(const aw::json& v) { return read_string_list(v); }
};
template <>
struct ArgReader<Target> {
    static ReadResult<Target> read(const aw::json& v) { return process::target_from_json(v); }
};
template <>
struct ArgReader<std::vector<Target>> {
    static ReadResult<std::vector<Target>> read(const aw::json& v) { return process::targets_from_json(v); }
};

// The failure texts of a missing, bytes-carried or mistyped argument (a
// repeated key in it too: "duplicate field `<key>`").
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view why);

// The value under `key`, or the failure text.
ReadResult<const aw::json*> argument_value(const Invocation& in, std::string_view key);

template <class T>
std::expected<T, aw::json> read_arg(const Invocation& in, std::string_view key) {
    auto value = argument_value(in, key);
    if (!value) return std::unexpected(aw::json(std::move(value.error())));
    auto typed = ArgReader<T>::read(**value);
    if (!typed) return std::unexpected(aw::json(invalid_args_text(in.name, key, typed.error())));
    return std::move(*typed);
}

// One Target argument (target_argument of the conventions).
inline std::expected<Target, aw::json> target_argument(const Invocation& in, std::string_view key) {
    return read_arg<Target>(in, key);
}

template <class T>
struct Key {
    std::string_view name;
};

// Reads the keys in order, stops at the first failure, and binds the values
// to `body` (called later with them, in the same order).
template <class F, class... T>
std::expected<Body, aw::json> bind_args(const Invocation& in, F body, Key<T>... keys) {
    std::optional<aw::json> failure;
    auto read_one = [&]<class U>(const Key<U>& key) -> std::optional<U> {
        if (failure) return std::nullopt;
        auto r = read_arg<U>(in, key.name);
        if (!r) {
            failure = std::move(r.error());
            return std::nullopt;
        }
        return std::move(*r);
    };
    (void)read_one;  // unused by commands without arguments
    // A braced list is evaluated left to right: the table's order.
    std::tuple<std::optional<T>...> values{read_one(keys)...};
    if (failure) return std::unexpected(std::move(*failure));
    return Body([body = std::move(body), values = std::move(values)]() mutable -> CommandResult {
        return std::apply([&](auto&... v) -> CommandResult { return body(std::move(*v)...); }, values);
    });
}

}  // namespace aw::app
