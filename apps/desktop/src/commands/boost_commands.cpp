#include "commands/boost_commands.hpp"

#include "lib/state.hpp"

namespace aw::app {

std::expected<Body, aw::json> prepare_boost_start(const Invocation& in) {
    return bind_args(
        in,
        [state = in.state](gaming::StartOptions options) -> CommandResult {
            auto guard = optimization_guard(*state);
            if (!guard) return fail(std::move(guard.error()));
            // A measuring session acts on no process; a boosted one does not
            // start while the protection list cannot be read.
            auto lists = protection_lists(*state);
            if (!lists && !options.measure_only) return fail(std::move(lists.error()));
            auto session = gaming::start_session(*state->gaming, options, lists.value_or(Lists{}));
            if (!session) return fail(std::move(session.error()));
            return gaming::boost_session_json(*session);
        },
        Key<gaming::StartOptions>{"options"});
}

std::expected<Body, aw::json> prepare_boost_status(const Invocation& in) {
    return bind_args(in, [state = in.state]() -> CommandResult {
        auto session = gaming::current_session(*state->gaming);
        if (!session) {
            // A page that saw the session go learns why no run of it will appear.
            if (auto unstored = gaming::unstored_end(*state->gaming)) return fail(std::move(*unstored));
            return aw::ordered_json(nullptr);
        }
        return gaming::boost_session_json(*session);
    });
}

std::expected<Body, aw::json> prepare_boost_stop(const Invocation& in) {
    return bind_args(in, [state = in.state]() -> CommandResult {
        store::Unrecorded unrecorded;
        auto ended = gaming::end_session(*state->gaming, "Encerrada pelo usuário", &unrecorded);
        if (!ended) return fail(std::move(ended.error()));
        aw::ordered_json answer = gaming::boost_session_json(*ended);
        answer["unrecorded"] = unrecorded.json();
        return answer;
    });
}

}  // namespace aw::app
