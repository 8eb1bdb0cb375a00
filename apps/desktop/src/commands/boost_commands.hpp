#pragma once
// The game session's commands: start under the busy lock, the live record,
// and the user's stop.

#include <expected>

#include "aw/common/json.hpp"
#include "aw/gaming/engine.hpp"
#include "lib/dispatch.hpp"

namespace aw::app {

template <>
struct ArgReader<gaming::StartOptions> {
    static ReadResult<gaming::StartOptions> read(const aw::json& v) { return gaming::start_options_from_json(v); }
};

std::expected<Body, aw::json> prepare_boost_start(const Invocation& in);
std::expected<Body, aw::json> prepare_boost_status(const Invocation& in);
std::expected<Body, aw::json> prepare_boost_stop(const Invocation& in);

}  // namespace aw::app
