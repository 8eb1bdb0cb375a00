// The JSON forms of the session record, the start options and the changes
// a session records for undoing.
#include <fmt/format.h>

#include <cmath>

#include "aw/gaming/engine.hpp"

namespace aw::gaming {

namespace {

std::string unexpected(const json& v) {
    if (v.is_null()) return "null";
    if (v.is_boolean()) return fmt::format("boolean `{}`", v.get<bool>());
    if (v.is_number_unsigned()) return fmt::format("integer `{}`", v.get<std::uint64_t>());
    if (v.is_number_integer()) return fmt::format("integer `{}`", v.get<std::int64_t>());
    if (v.is_number_float()) return fmt::format("floating point `{}`", v.get<double>());
    if (v.is_string()) return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    if (v.is_array()) return "sequence";
    return "map";
}

std::expected<bool, std::string> read_bool(const json& v) {
    if (!v.is_boolean()) return std::unexpected(fmt::format("invalid type: {}, expected a boolean", unexpected(v)));
    return v.get<bool>();
}
std::expected<std::string, std::string> read_text(const json& v) {
    if (!v.is_string()) return std::unexpected(fmt::format("invalid type: {}, expected a string", unexpected(v)));
    return v.get<std::string>();
}
std::expected<std::vector<std::string>, std::string> read_texts(const json& v) {
    if (!v.is_array()) return std::unexpected(fmt::format("invalid type: {}, expected a sequence", unexpected(v)));
    std::vector<std::string> out;
    for (const auto& e : v) {
        auto t = read_text(e);
        if (!t) return std::unexpected(t.error());
        out.push_back(std::move(*t));
    }
    return out;
}
std::expected<std::vector<process::Target>, std::string> read_targets(const json& v) {
    if (!v.is_array()) return std::unexpected(fmt::format("invalid type: {}, expected a sequence", unexpected(v)));
    std::vector<process::Target> out;
    for (const auto& e : v) {
        auto t = process::target_from_json(e);
        if (!t) return std::unexpected(t.error());
        out.push_back(*t);
    }
    return out;
}
std::expected<std::uint64_t, std::string> read_u64(const json& v, std::uint64_t max, std::string_view what) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= max) return v.get<std::uint64_t>();
    if (v.is_number_integer())
        return std::unexpected(fmt::format("invalid value: {}, expected {}", unexpected(v), what));
    return std::unexpected(fmt::format("invalid type: {}, expected {}", unexpected(v), what));
}

template <class T>
ordered_json opt(const std::optional<T>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

std::string_view session_mode_word(SessionMode mode) noexcept {
    return mode == SessionMode::Boost ? "boost" : "baseline";
}

ordered_json boost_session_json(const BoostSession& s) {
    ordered_json j = ordered_json::object();
    j["id"] = s.id;
    j["game"] = game_json(s.game);
    j["mode"] = session_mode_word(s.mode);
    j["started_at"] = s.started_at;
    j["ended_at"] = opt(s.ended_at);
    j["game_pid"] = opt(s.game_pid);
    j["game_seen"] = s.game_seen;
    j["closed_apps"] = s.closed_apps;
    j["not_closed"] = s.not_closed;
    j["reduced_apps"] = s.reduced_apps;
    j["power_applied"] = opt(s.power_applied);
    j["power_note"] = opt(s.power_note);
    j["priority_applied"] = s.priority_applied;
    j["stats"] = session_stats_json(s.stats);
    j["fps_live"] = s.fps_live && std::isfinite(*s.fps_live) ? ordered_json(*s.fps_live) : ordered_json(nullptr);
    j["bottlenecks"] = s.bottlenecks;
    j["restore_notes"] = s.restore_notes;
    j["fps_reason"] = opt(s.fps_reason);
    return j;
}

std::expected<StartOptions, std::string> start_options_from_json(const json& v) {
    StartOptions o;
    if (v.is_array()) {
        if (v.size() < 5 || v.size() > 7)
            return std::unexpected(
                fmt::format("invalid length {}, expected struct StartOptions with 7 elements", v.size()));
        auto id = read_text(v[0]);
        if (!id) return std::unexpected(id.error());
        auto close = read_targets(v[1]);
        if (!close) return std::unexpected(close.error());
        auto power = read_bool(v[2]);
        if (!power) return std::unexpected(power.error());
        auto priority = read_bool(v[3]);
        if (!priority) return std::unexpected(priority.error());
        auto launch = read_bool(v[4]);
        if (!launch) return std::unexpected(launch.error());
        o = {std::move(*id), std::move(*close), *power, *priority, *launch, {}, false};
        if (v.size() > 5) {
            auto reduce = read_texts(v[5]);
            if (!reduce) return std::unexpected(reduce.error());
            o.reduce = std::move(*reduce);
        }
        if (v.size() > 6) {
            auto m = read_bool(v[6]);
            if (!m) return std::unexpected(m.error());
            o.measure_only = *m;
        }
        return o;
    }
    if (!v.is_object())
        return std::unexpected(fmt::format("invalid type: {}, expected struct StartOptions", unexpected(v)));
    for (const char* key : {"game_id", "close", "power", "priority", "launch"})
        if (!v.contains(key)) return std::unexpected(fmt::format("missing field `{}`", key));
    auto id = read_text(v["game_id"]);
    if (!id) return std::unexpected(id.error());
    auto close = read_targets(v["close"]);
    if (!close) return std::unexpected(close.error());
    auto power = read_bool(v["power"]);
    if (!power) return std::unexpected(power.error());
    auto priority = read_bool(v["priority"]);
    if (!priority) return std::unexpected(priority.error());
    auto launch = read_bool(v["launch"]);
    if (!launch) return std::unexpected(launch.error());
    o = {std::move(*id), std::move(*close), *power, *priority, *launch, {}, false};
    if (v.contains("reduce")) {
        auto reduce = read_texts(v["reduce"]);
        if (!reduce) return std::unexpected(reduce.error());
        o.reduce = std::move(*reduce);
    }
    if (v.contains("measure_only")) {
        auto m = read_bool(v["measure_only"]);
        if (!m) return std::unexpected(m.error());
        o.measure_only = *m;
    }
    return o;
}

json changed_json(const Changed& c) {
    return json{{"pid", c.pid}, {"start_time", c.start_time}, {"name", c.name}, {"priority", c.priority},
                {"throttle", c.throttle}};
}

std::expected<Changed, std::string> changed_from_json(const json& v) {
    const json *pid = nullptr, *start = nullptr, *name = nullptr, *priority = nullptr, *throttle = nullptr;
    if (v.is_array()) {
        if (v.size() != 5) return std::unexpected(fmt::format("invalid length {}, expected struct Changed", v.size()));
        pid = &v[0];
        start = &v[1];
        name = &v[2];
        priority = &v[3];
        throttle = &v[4];
    } else if (v.is_object()) {
        for (const char* key : {"pid", "start_time", "name", "priority", "throttle"})
            if (!v.contains(key)) return std::unexpected(fmt::format("missing field `{}`", key));
        pid = &v["pid"];
        start = &v["start_time"];
        name = &v["name"];
        priority = &v["priority"];
        throttle = &v["throttle"];
    } else {
        return std::unexpected(fmt::format("invalid type: {}, expected struct Changed", unexpected(v)));
    }
    Changed c;
    auto p = read_u64(*pid, 0xFFFFFFFFu, "u32");
    if (!p) return std::unexpected(p.error());
    auto s = read_u64(*start, ~0ULL, "u64");
    if (!s) return std::unexpected(s.error());
    auto n = read_text(*name);
    if (!n) return std::unexpected(n.error());
    auto pr = read_bool(*priority);
    if (!pr) return std::unexpected(pr.error());
    auto th = read_bool(*throttle);
    if (!th) return std::unexpected(th.error());
    c.pid = static_cast<std::uint32_t>(*p);
    c.start_time = *s;
    c.name = std::move(*n);
    c.priority = *pr;
    c.throttle = *th;
    return c;
}

json procs_payload(const std::vector<Changed>& items) {
    json list = json::array();
    for (const auto& c : items) list.push_back(changed_json(c));
    return json{{"items", std::move(list)}};
}

}  // namespace aw::gaming
