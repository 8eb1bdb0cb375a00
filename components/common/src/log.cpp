/*
 * Routes log events to one process-wide sink and writes their fields as JSON. emit and emit_kept
 * read the sink atomically, ask whether the level and target are enabled, and hand it an Event
 * that views the caller's fields. CaptureSink installs itself as the sink for its lifetime and
 * keeps each event as a record. When it is destroyed, it restores the sink that was there before.
 */
#include "aw/common/log.hpp"

#include <atomic>

#include <fmt/format.h>

#include "aw/common/text.hpp"

namespace aw::log {

namespace {
// Null means no sink, so every event is dropped.
std::atomic<Sink*> g_sink{nullptr};
}

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warn: return "WARN";
        case Level::Error: return "ERROR";
    }
    // A value outside the enumerators reads as INFO.
    return "INFO";
}

// The previous sink is returned so the caller can put it back, as CaptureSink does.
Sink* set_sink(Sink* sink) noexcept { return g_sink.exchange(sink, std::memory_order_acq_rel); }
Sink* current_sink() noexcept { return g_sink.load(std::memory_order_acquire); }

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) noexcept {
    Sink* sink = current_sink();
    if (sink == nullptr || !sink->enabled(level, target)) return;
    // The Event's span views the initializer_list, which lives only for this call, so a sink must
    // copy whatever it keeps.
    sink->write(Event{level, target, message, std::span<const Field>(fields.begin(), fields.size())});
}

bool emit_kept(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields,
               std::chrono::milliseconds wait) noexcept {
    Sink* sink = current_sink();
    if (sink == nullptr || !sink->enabled(level, target)) return false;
    const Event event{level, target, message, std::span<const Field>(fields.begin(), fields.size())};
    // Gives false when there is no sink or the level is disabled; otherwise it gives the sink's
    // own write_kept result for the wait.
    return sink->write_kept(event, wait);
}

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    // UTF-8 validity is checked once for the whole text. If any part is invalid, every byte of
    // 0x80 or above becomes U+FFFD, even one inside a valid sequence.
    const bool ok = valid_utf8(s);
    out.push_back('"');
    // Bytes that need no escape are copied in runs: every log line passes here.
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && (c < 0x80 || ok)) continue;
        // The pending run before byte i is flushed, and the run restarts after the byte being
        // escaped.
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out += "\xEF\xBF\xBD";  // U+FFFD for bytes that are not UTF-8
                }
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

void append_fields_json(std::string& out, std::string_view message, std::span<const Field> fields) {
    out += "{\"message\":";
    append_json_string(out, message);
    for (const Field& f : fields) {
        out.push_back(',');
        append_json_string(out, f.name);
        out.push_back(':');
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, bool>) {
                    out += v ? "true" : "false";
                } else if constexpr (std::is_same_v<T, double>) {
                    // NaN and infinity are written as null, since JSON has no such numbers.
                    if (std::isfinite(v))
                        fmt::format_to(std::back_inserter(out), "{}", v);
                    else
                        out += "null";
                } else if constexpr (std::is_same_v<T, std::string_view>) {
                    append_json_string(out, v);
                } else {
                    // Every other alternative of the field value goes through fmt's default
                    // formatting.
                    fmt::format_to(std::back_inserter(out), "{}", v);
                }
            },
            f.value);
    }
    out.push_back('}');
}

// The sink found at construction is kept and restored at destruction, so nested CaptureSinks must
// be destroyed in reverse order of creation.
CaptureSink::CaptureSink() : previous_(set_sink(this)) {}
CaptureSink::~CaptureSink() { set_sink(previous_); }

void CaptureSink::write(const Event& event) noexcept {
    // write is noexcept, so any exception, such as one from allocation, is swallowed and that
    // record is lost.
    try {
        Record r{event.level, std::string(event.target), std::string(event.message), {}};
        append_fields_json(r.fields_json, event.message, event.fields);
        // Only the append is locked; the formatting runs outside the lock.
        std::lock_guard lock(mutex_);
        records_.push_back(std::move(r));
    } catch (...) {
    }
}

std::vector<CaptureSink::Record> CaptureSink::records() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, not a view of the live list.
    return records_;
}

std::size_t CaptureSink::count(std::string_view message) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // Counts records whose message equals the text exactly.
    for (const auto& r : records_) n += r.message == message;
    return n;
}

}  // namespace aw::log
