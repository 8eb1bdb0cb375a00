// The JSON forms of the session record, the start options and the changes
// a session records for undoing.
#include <fmt/format.h>

#include <cmath>

#include "aw/common/json_read.hpp"
#include "aw/gaming/engine.hpp"

namespace aw::gaming {

namespace {

// An empty optional becomes JSON null.
template <class T>
ordered_json opt(const std::optional<T>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

std::string_view session_mode_word(SessionMode mode) noexcept {
    // Any mode other than Boost is written as "baseline".
    return mode == SessionMode::Boost ? "boost" : "baseline";
}

ordered_json boost_session_json(const BoostSession& s) {
    // ordered_json keeps keys in the order they are assigned here.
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
    // A non-finite live FPS is written as null rather than as a number.
    j["fps_live"] = s.fps_live && std::isfinite(*s.fps_live) ? ordered_json(*s.fps_live) : ordered_json(nullptr);
    j["bottlenecks"] = s.bottlenecks;
    j["restore_notes"] = s.restore_notes;
    j["fps_reason"] = opt(s.fps_reason);
    return j;
}

ReadResult<StartOptions> start_options_from_json(const json& v) {
    // Field indices match the switch cases below. The last two fields are defaulted, so they may
    // be absent, and the default case reads measure_only at index 6.
    static constexpr StructField kFields[] = {{"game_id"},
                                              {"close"},
                                              {"power"},
                                              {"priority"},
                                              {"launch"},
                                              {"reduce", FieldPresence::defaulted},
                                              {"measure_only", FieldPresence::defaulted}};
    static constexpr StructShape kShape{"struct StartOptions", kFields, ObjectOrder::missing_first,
                                        ArrayLength::bounded};
    StartOptions o;
    auto error = read_struct(v, kShape, [&](std::size_t i, const json& field) {
        switch (i) {
            case 0: return take_read(read_string(field), o.game_id);
            case 1: return take_read(process::targets_from_json(field), o.close);
            case 2: return take_read(read_bool(field), o.power);
            case 3: return take_read(read_bool(field), o.priority);
            case 4: return take_read(read_bool(field), o.launch);
            case 5: return take_read(read_string_list(field), o.reduce);
            default: return take_read(read_bool(field), o.measure_only);
        }
    });
    // The first read error is returned in place of the options.
    if (error) return std::unexpected(std::move(*error));
    return o;
}

json changed_json(const Changed& c) {
    json j{{"pid", c.pid},           {"start_time", c.start_time}, {"name", c.name},
           {"priority", c.priority}, {"throttle", c.throttle}};
    // level is written only when set, which matches its defaulted field when reading back.
    if (c.level) j["level"] = process::priority_level_text(*c.level);
    return j;
}

ReadResult<Changed> changed_from_json(const json& v) {
    static constexpr StructField kFields[] = {{"pid"},      {"start_time"}, {"name"},
                                              {"priority"}, {"throttle"},   {"level", FieldPresence::defaulted}};
    static constexpr StructShape kChangedShape{"struct Changed", kFields, ObjectOrder::missing_first,
                                               ArrayLength::bounded};
    Changed c;
    auto error = read_struct(v, kChangedShape, [&](std::size_t i, const json& field) {
        switch (i) {
            case 0: return take_read(read_u32(field), c.pid);
            case 1: return take_read(read_u64(field), c.start_time);
            case 2: return take_read(read_string(field), c.name);
            case 3: return take_read(read_bool(field), c.priority);
            case 4: return take_read(read_bool(field), c.throttle);
            default: {
                auto text = read_string(field);
                if (!text) return std::optional<std::string>(std::move(text.error()));
                // Only the texts of BelowNormal and AboveNormal are accepted; any other text is an
                // error.
                for (const auto level : {process::PriorityLevel::BelowNormal, process::PriorityLevel::AboveNormal})
                    if (*text == process::priority_level_text(level)) {
                        c.level = level;
                        return std::optional<std::string>();
                    }
                return std::optional<std::string>(
                    fmt::format("unknown variant `{}`, expected `BelowNormal` or `AboveNormal`", *text));
            }
        }
    });
    if (error) return std::unexpected(std::move(*error));
    return c;
}

json set_back_rows_json(const std::vector<SetBackRow>& rows) {
    json list = json::array();
    for (const auto& r : rows) list.push_back(json{{"id", r.id}, {"kind", r.kind}, {"payload", r.payload}});
    return json{{"rows", std::move(list)}};
}

// Reads the form that set_back_rows_json writes. The first malformed row fails the whole read, so
// no partial list is returned.
ReadResult<std::vector<SetBackRow>> set_back_rows_from_json(const json& doc) {
    const auto rows = doc.is_object() ? doc.find("rows") : doc.end();
    if (!doc.is_object() || rows == doc.end() || !rows->is_array())
        return std::unexpected(std::string("expected an object with the array `rows`"));
    std::vector<SetBackRow> out;
    for (const auto& r : *rows) {
        const auto id = r.is_object() ? r.find("id") : r.end();
        const auto kind = r.is_object() ? r.find("kind") : r.end();
        const auto payload = r.is_object() ? r.find("payload") : r.end();
        // id must be an integer and kind a string, while payload may be any JSON value, null
        // included.
        if (!r.is_object() || id == r.end() || !id->is_number_integer() || kind == r.end() || !kind->is_string() ||
            payload == r.end())
            return std::unexpected(std::string("expected rows of `id`, `kind` and `payload`"));
        out.push_back(SetBackRow{id->get<std::int64_t>(), kind->get<std::string>(), *payload});
    }
    return out;
}

// The "procs" restore row's payload: {"items": [...]}, one changed_json object per entry.
json procs_payload(const std::vector<Changed>& items) {
    json list = json::array();
    for (const auto& c : items) list.push_back(changed_json(c));
    return json{{"items", std::move(list)}};
}

}  // namespace aw::gaming
