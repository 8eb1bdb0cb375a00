#pragma once
// The program's log: every aw::log event that passes the ARDENTWAVE_LOG filter
// becomes one JSON line, formatted on the emitting thread and handed through a
// bounded, never-waiting queue to one writer thread that appends it to the
// current UTC day's file in the logs folder (at most 14 such files are kept).
// Also the panic report: an uncaught exception or a throwing command body is
// logged as the ERROR event "pânico" before it takes its course.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "aw/common/log.hpp"
#include "aw/win/no_link_files.hpp"

namespace aw::app {

using TimePoint = std::chrono::system_clock::time_point;
// Injected so that tests can move across midnight without waiting for it.
using LogClock = std::function<TimePoint()>;
// When a file was created; nullopt when it cannot be read (the file is then
// left out of the pruning).
using CreationTimeFn = std::function<std::optional<TimePoint>(const std::filesystem::path&)>;

inline constexpr std::size_t kLogQueueCapacity = 128'000;
inline constexpr std::size_t kMaxLogFiles = 14;
inline constexpr std::string_view kLogPrefix = "ardentwave";
inline constexpr std::string_view kLogSuffix = "log";
inline constexpr std::string_view kLogEnvVar = "ARDENTWAVE_LOG";

// ---------------------------------------------------------------------------
// Filter

// Comma-separated directives, empty pieces skipped, blanks around a piece
// ignored: `level` (the level for every target), `target=level`, or a bare
// `target` (every level of that target; letters, digits, _ : -, not starting
// with a digit). Levels: off, error, warn, info, debug,
// trace (any case) or 0 to 5 (0 = off, 5 = trace). A target directive applies
// to the target itself and to those below it ("aw_win" covers "aw_win::pdh");
// the longest matching one wins, otherwise the global level, and a target no
// directive covers is off when there is no global level ("aw_win=debug" logs
// nothing else). A later directive for the same target replaces an earlier one.
// Any piece that does not parse makes the whole value fall back to "info".
class LogFilter {
public:
    // The default: "info".
    LogFilter();

    // nullopt: the variable is unset (or not valid Unicode) -> "info".
    // "": a filter without directives, which lets nothing through.
    static LogFilter parse(std::optional<std::string_view> value);
    static LogFilter from_environment();

    bool enabled(aw::log::Level level, std::string_view target) const noexcept;

private:
    struct Directive {
        std::string target;
        std::uint8_t max;  // 0 = off ... 5 = trace
    };
    static std::optional<LogFilter> try_parse(std::string_view value);

    std::optional<std::uint8_t> global_;
    std::vector<Directive> targets_;  // longest target first
};

// ---------------------------------------------------------------------------
// Formatting

// "2031-05-20T13:04:05.123456Z" (UTC, microseconds rounded down).
std::string format_timestamp(TimePoint t);
// Appends {"timestamp":..,"level":..,"fields":{"message":..,..},"target":..}\n
void append_log_line(std::string& out, const aw::log::Event& event, TimePoint now);
// "ardentwave.2031-05-20.log" for the UTC day of `t`.
std::string log_file_name(TimePoint t);

// ---------------------------------------------------------------------------
// Retention

// Birth time where the file system records it (statx on Linux, _wstat64's
// st_ctime on Windows), else the modification time.
std::optional<TimePoint> file_creation_time(const std::filesystem::path& file);

// When `max_files` or more regular files named "<prefix>...<suffix>" (valid
// Unicode names; folders, links, files of several hard links and other names
// don't count) lie in `dir`, deletes the oldest by creation time (ties by
// name) until max_files - 1 remain, leaving room for the file opened next.
// `dir` is a folder of the data folder, reached as aw::win::in_data_folder
// says (`elevated`: the data folder's own name without following a link too;
// otherwise the data folder may be one), the rule the cleanup of the
// program's own logs follows; only what was so reached is deleted. Failures
// go to stderr and are skipped.
void prune_log_files(const std::filesystem::path& dir, std::size_t max_files,
                     const CreationTimeFn& creation_time, bool elevated);

// ---------------------------------------------------------------------------
// Daily file writer (used by the writer thread only)

class DailyFileWriter {
public:
    struct Options {
        std::filesystem::path dir;
        LogClock clock;                // default: the system clock
        CreationTimeFn creation_time;  // default: file_creation_time
        std::size_t max_files = kMaxLogFiles;
        // How the data folder that holds `dir` is reached (prune_log_files).
        bool elevated = false;
    };

    // Prunes, then opens today's file for appending, creating the folder
    // when missing. The folder and the files are reached without following a
    // link, as prune_log_files says. nullptr when the file cannot be opened;
    // `refusal` then gets the text that names the entry and why (a link, a
    // file where the folder goes, the system's reason).
    static std::unique_ptr<DailyFileWriter> open(Options options, std::string* refusal = nullptr);
    ~DailyFileWriter();
    DailyFileWriter(const DailyFileWriter&) = delete;
    DailyFileWriter& operator=(const DailyFileWriter&) = delete;

    // At the first line at or after the next UTC midnight: prunes and moves to
    // the new day's file (or, when it cannot be opened, says so on stderr and
    // stays with the current one until the following midnight).
    // False when the bytes did not all reach the file (a full disk).
    bool write(std::string_view line) noexcept;
    bool flush() noexcept;
    const std::filesystem::path& current_path() const noexcept { return path_; }

private:
    explicit DailyFileWriter(Options options) : options_(std::move(options)) {}

    Options options_;
    std::unique_ptr<win::NoLinkFolder> folder_;
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    TimePoint next_change_{};
};

// ---------------------------------------------------------------------------
// Queue: a bounded lock-free ring (many producers, one consumer). Slots are
// allocated once, as zero pages that cost memory only once a line reaches
// them (a slot's sequence is kept relative to its index, so zero is its
// initial value); try_push never waits, it drops the line when the ring is full.
// An idle consumer sleeps on a condition variable, whose mutex a producer takes
// only to wake it.

class LineQueue {
public:
    explicit LineQueue(std::size_t capacity);
    ~LineQueue();
    LineQueue(const LineQueue&) = delete;
    LineQueue& operator=(const LineQueue&) = delete;

    bool try_push(std::string&& line) noexcept;
    // Consumer side only.
    bool try_pop(std::string& out) noexcept;
    bool empty() const noexcept;
    // Sleeps until a line may be waiting or `stop` is set and wake() called.
    void wait(const std::atomic<bool>& stop) noexcept;
    void wake() noexcept;

    std::size_t capacity() const noexcept { return capacity_; }
    // Lines accepted so far.
    std::uint64_t pushed() const noexcept { return enqueue_pos_.load(std::memory_order_acquire); }

private:
    // Plain memory, reached through atomic_ref and constructed in place: a
    // slot holds a line from its push to its pop.
    struct Cell {
        std::size_t seq_offset;  // the slot's sequence minus its index
        alignas(std::string) unsigned char line[sizeof(std::string)];
    };
    struct FreeCells {
        void operator()(Cell* cells) const noexcept;
    };
    std::size_t load_seq(std::size_t index, std::memory_order order) const noexcept;
    void store_seq(std::size_t index, std::size_t seq, std::memory_order order) noexcept;
    static std::string& line_of(Cell& cell) noexcept;
    void wake_consumer() noexcept;

    std::size_t capacity_;
    std::unique_ptr<Cell[], FreeCells> cells_;
    alignas(64) std::atomic<std::size_t> enqueue_pos_{0};
    alignas(64) std::atomic<std::size_t> dequeue_pos_{0};
    alignas(64) std::atomic<bool> sleeping_{false};
    std::mutex sleep_mutex_;
    std::condition_variable sleep_cv_;
};

// ---------------------------------------------------------------------------
// Logger: filter + formatter + queue + writer thread, as one aw::log::Sink.

struct LoggerOptions {
    LogFilter filter;
    LogClock clock;                // default: the system clock
    CreationTimeFn creation_time;  // default: file_creation_time
    std::size_t queue_capacity = kLogQueueCapacity;
    bool elevated = false;  // as DailyFileWriter::Options has it
};

class Logger final : public aw::log::Sink {
public:
    // Builds the daily writer and starts the writer thread; nullptr when the
    // day's file cannot be opened. Throws std::system_error when the thread
    // cannot be started. Does not install itself anywhere. `refusal`: as for
    // DailyFileWriter::open.
    static std::unique_ptr<Logger> start(const std::filesystem::path& logs_dir, LoggerOptions options,
                                         std::string* refusal = nullptr);
    // Writes what is queued, then stops and joins the writer thread. The
    // program's own logger is never destroyed; this is for tests and benches.
    ~Logger() override;

    bool enabled(aw::log::Level level, std::string_view target) const noexcept override;
    void write(const aw::log::Event& event) noexcept override;
    // Queues the line and waits until the writer has it in the file, with no
    // failed write since it was queued; false when it was dropped, a write
    // failed meanwhile (even a later line's: it then cannot tell), or the
    // wait ran out. On the writer's own thread it only queues (false).
    bool write_kept(const aw::log::Event& event, std::chrono::milliseconds wait) noexcept override;

    // Waits until every line queued before the call is in the file (flushed),
    // at most `timeout`. False on timeout.
    bool drain(std::chrono::milliseconds timeout) const noexcept;

    std::uint64_t lines_queued() const noexcept { return queue_.pushed(); }
    std::uint64_t lines_dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    bool on_writer_thread() const noexcept { return std::this_thread::get_id() == thread_.get_id(); }

private:
    Logger(std::unique_ptr<DailyFileWriter> writer, LoggerOptions options);
    // Formats the event and queues its line; false when the queue was full
    // (counted as dropped) or the line could not be made (said on stderr).
    bool queue_line(const aw::log::Event& event) noexcept;
    void run() noexcept;

    LogFilter filter_;
    LogClock clock_;
    std::unique_ptr<DailyFileWriter> writer_;
    LineQueue queue_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> dropped_{0};
    // Batches of lines of which a write or the flush failed.
    std::atomic<std::uint64_t> failed_batches_{0};
    // Wakes a drain() each time the writer has handed lines to the file.
    mutable std::mutex written_mutex_;
    mutable std::condition_variable written_cv_;
    std::jthread thread_;
};

// ---------------------------------------------------------------------------
// Process-wide set-up and the panic report

// Once, from the setup hook. When today's file cannot be opened logging stays
// off and nothing is installed; otherwise the writer thread runs for the rest
// of the process, the logger becomes the aw::log sink and the terminate
// handler reports panics. Later calls do nothing. Answers the refusal's text
// when the log could not be opened (the start then stops with it: a program
// started with a double click has no other place to say that its log is
// off). `elevated`: as DailyFileWriter::Options has it.
std::optional<std::string> init_logging(const std::filesystem::path& logs_dir, bool elevated);

// The ERROR event "pânico" (target ardentwave_lib, field `panic`).
void log_panic(std::string_view panic_text) noexcept;

// "panicked at <exception type>:\n<message>". C++ exceptions carry no source
// location, so the type stands where a location would; a null pointer is a
// terminate without an exception. A command body that throws is reported the
// same way: log_panic(panic_text(std::current_exception())).
std::string panic_text(std::exception_ptr error);

}  // namespace aw::app
