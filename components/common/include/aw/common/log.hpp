#pragma once
// The structured-logging facade every component emits through: a level, a
// target naming the component, a fixed message and named fields. Where the
// events go is decided once by the program (see the desktop app's logging);
// until then, and in programs that never install a sink, they are discarded.

#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace aw::log {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

std::string_view level_name(Level level);  // "TRACE" ... "ERROR"

// A field's value. Texts are borrowed: an event is written before the
// expression that emits it ends, so a temporary std::string is fine.
using Value = std::variant<bool, std::int64_t, std::uint64_t, double, std::string_view>;

struct Field {
    std::string_view name;
    Value value;

    Field(std::string_view n, bool v) : name(n), value(v) {}
    template <std::signed_integral T>
        requires(!std::same_as<T, bool>)
    Field(std::string_view n, T v) : name(n), value(static_cast<std::int64_t>(v)) {}
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    Field(std::string_view n, T v) : name(n), value(static_cast<std::uint64_t>(v)) {}
    Field(std::string_view n, double v) : name(n), value(v) {}
    Field(std::string_view n, float v) : name(n), value(static_cast<double>(v)) {}
    Field(std::string_view n, std::string_view v) : name(n), value(v) {}
    Field(std::string_view n, const std::string& v) : name(n), value(std::string_view(v)) {}
    Field(std::string_view n, const char* v) : name(n), value(std::string_view(v)) {}
};

struct Event {
    Level level;
    std::string_view target;
    std::string_view message;
    std::span<const Field> fields;
};

class Sink {
public:
    virtual ~Sink() = default;
    // Asked before an event is built any further; a rejected event costs nothing more.
    virtual bool enabled(Level level, std::string_view target) const noexcept = 0;
    virtual void write(const Event& event) noexcept = 0;
    // Writes the event and waits up to `wait` for it to be where the sink
    // keeps its events: true once it is there. A sink that cannot tell says no.
    virtual bool write_kept(const Event& event, std::chrono::milliseconds /*wait*/) noexcept {
        write(event);
        return false;
    }
};

// The process-wide sink. The caller keeps it alive while it is installed;
// returns the one it replaces.
Sink* set_sink(Sink* sink) noexcept;
Sink* current_sink() noexcept;

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {}) noexcept;

// Like emit, and answers whether the event is in the log: false when no sink
// takes it (none installed, or its filter leaves it out) or it was not
// written there within `wait` (the queue was full, the write failed, or it
// is still waiting). For a caller that tells the user the log holds it.
bool emit_kept(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields,
               std::chrono::milliseconds wait) noexcept;

inline void trace(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) noexcept { emit(Level::Trace, t, m, f); }
inline void debug(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) noexcept { emit(Level::Debug, t, m, f); }
inline void info(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) noexcept { emit(Level::Info, t, m, f); }
inline void warn(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) noexcept { emit(Level::Warn, t, m, f); }
inline void error(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) noexcept { emit(Level::Error, t, m, f); }

// Keeps every event in memory while alive; for tests.
class CaptureSink final : public Sink {
public:
    struct Record {
        Level level;
        std::string target;
        std::string message;
        std::string fields_json;  // the fields as one JSON object, message first
    };

    CaptureSink();
    ~CaptureSink() override;
    CaptureSink(const CaptureSink&) = delete;
    CaptureSink& operator=(const CaptureSink&) = delete;

    bool enabled(Level, std::string_view) const noexcept override { return true; }
    void write(const Event& event) noexcept override;
    // Held in memory: kept.
    bool write_kept(const Event& event, std::chrono::milliseconds) noexcept override {
        write(event);
        return true;
    }

    std::vector<Record> records() const;
    std::size_t count(std::string_view message) const;

private:
    Sink* previous_;
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

// The "fields" object of a log line: {"message": ..., <fields in order>}.
// Non-finite numbers are written as null.
void append_fields_json(std::string& out, std::string_view message, std::span<const Field> fields);
// Appends `s` as a JSON string (quoted, escaped; invalid UTF-8 replaced).
void append_json_string(std::string& out, std::string_view s);

}  // namespace aw::log
