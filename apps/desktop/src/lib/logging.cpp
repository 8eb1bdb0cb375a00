/*
 * Filters log events by level and target, formats each one as a single JSON line, and queues it
 * from any thread. One writer thread takes lines off the queue and appends them to a daily file in
 * the logs folder. That folder is opened without following links; the file changes at each
 * midnight of the system clock, and older files are pruned. Callers share state with the writer
 * through the queue positions and the `written_`/`failed_batches_` counters, which `drain` waits
 * on under `written_mutex_`. `init_logging` installs a single process-wide logger, then a
 * terminate handler that logs the exception text and briefly waits for it to reach the file.
 */
#include "lib/logging.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <system_error>
#include <typeinfo>
#include <utility>

#include <fmt/format.h>

#include "aw/common/thread_name.hpp"
#include "aw/common/text.hpp"
#include "aw/win/no_link_files.hpp"

#include "lib/folders.hpp"
#include "lib/logging_platform.hpp"

namespace aw::app {

namespace fs = std::filesystem;
using aw::log::Level;

namespace {

TimePoint system_now() { return std::chrono::system_clock::now(); }

// Uses the same 1–5 scale as `parse_level`, where 0 means off, so a directive whose max is 0 lets
// nothing through.
std::uint8_t verbosity(Level level) {
    switch (level) {
        case Level::Error: return 1;
        case Level::Warn: return 2;
        case Level::Info: return 3;
        case Level::Debug: return 4;
        case Level::Trace: return 5;
    }
    return 3;
}

// Accepts one digit from 0 to 5 or a level name in any ASCII case. For example, "WARN" gives 2 and
// "trace" gives 5, while "6" or "verbose" gives nothing.
std::optional<std::uint8_t> parse_level(std::string_view s) {
    if (s.size() == 1 && s[0] >= '0' && s[0] <= '5') return static_cast<std::uint8_t>(s[0] - '0');
    static constexpr std::string_view names[] = {"off", "error", "warn", "info", "debug", "trace"};
    for (std::uint8_t i = 0; i < 6; ++i)
        if (aw::iequals_ascii(s, names[i])) return i;
    return std::nullopt;
}

// Targets are module paths ("aw_win::pdh"): a word that does not start with a
// digit, so that an out-of-range level such as "6" is refused, not a target.
bool valid_target(std::string_view s) {
    // For example, "6" and "" are refused and "aw_win::pdh" is accepted; a space or '.' anywhere
    // also refuses the target.
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
               c == '-';
    });
}

// Truncates to the start of the day in system-clock time and adds one day, so 23:59:59 on one day
// gives 00:00 of the next.
TimePoint next_midnight(TimePoint t) {
    return std::chrono::floor<std::chrono::days>(t) + std::chrono::days(1);
}

// stderr is the only place left to report the logger's own trouble.
void report(std::string_view what, const fs::path& path, win::WinCode code) noexcept {
    // Formatting can throw (for example, out of memory); this function is noexcept, so the report
    // is dropped rather than escaping.
    try {
        const std::string text =
            fmt::format("ardentwave log: {} {}: {}\n", what, path_text(path), win::os_error_text(code));
        std::fwrite(text.data(), 1, text.size(), stderr);
    } catch (...) {
    }
}

// The logs folder itself is reached without a link, and the data folder it
// lies in by the one rule of the data folder (aw::win::in_data_folder).
win::WinResult<win::NoLinkFolder> open_logs_folder(const fs::path& dir, bool create, bool elevated) {
    // A path ending in a separator has an empty filename, so "…/logs/" and "…/logs" both name the
    // folder "logs".
    const fs::path folder = dir.has_filename() ? dir : dir.parent_path();
    const auto place = win::in_data_folder(folder.parent_path(), folder.filename(), elevated);
    return win::NoLinkFolder::open(place.base, place.below, create);
}

// Names the link that stopped the open: the logs folder, or (elevated) the
// data folder it lies in. Looked at after the refusal, for the text only.
std::string folder_refusal(const fs::path& dir) {
    const fs::path folder = dir.has_filename() ? dir : dir.parent_path();
    std::error_code ec;
    // Blames the data folder only when the logs folder itself is not a link but its parent is; in
    // every other case the message names the logs folder.
    if (!fs::is_symlink(fs::symlink_status(folder, ec)) && fs::is_symlink(fs::symlink_status(folder.parent_path(), ec)))
        return fmt::format("a pasta de dados {} é um link ou junção que leva a outro lugar; nada foi gravado nela",
                           path_text(folder.parent_path()));
    return fmt::format("a pasta de logs {} é um link ou junção que leva a outro lugar; nada foi gravado nela",
                       path_text(dir));
}

std::string file_refusal(const fs::path& file) {
    return fmt::format("o arquivo de log {} é um link que leva a outro lugar; nada foi gravado nele", path_text(file));
}

// Why the logs folder could not be opened, naming it.
std::string folder_open_refusal(const fs::path& dir, win::WinCode code) {
    if (code == win::codes::stopped_on_symlink) return folder_refusal(dir);
    if (code == win::codes::directory_invalid)
        return fmt::format("a pasta de logs {} é um arquivo, não uma pasta; nada foi gravado nela", path_text(dir));
    return fmt::format("a pasta de logs {} não pôde ser aberta ({}); nada foi gravado nela", path_text(dir),
                       win::os_error_text(code));
}

// Why the day's file could not be opened, naming it.
std::string file_open_refusal(const fs::path& file, win::WinCode code) {
    if (code == win::codes::stopped_on_symlink) return file_refusal(file);
    return fmt::format("o arquivo de log {} não pôde ser aberto ({}); nada foi gravado nele", path_text(file),
                       win::os_error_text(code));
}

// Only plain files that have the log prefix and suffix and a readable creation time count toward
// the limit; other files are never deleted.
void prune_in(const win::NoLinkFolder& folder, std::size_t max_files, const CreationTimeFn& creation_time) {
    struct Candidate {
        TimePoint created;
        std::string name;
    };
    auto names = folder.plain_files();
    if (!names) {
        report("não foi possível listar", folder.real_path(), names.error());
        return;
    }
    std::vector<Candidate> files;
    for (std::string& name : *names) {
        if (!name.starts_with(kLogPrefix) || !name.ends_with(kLogSuffix)) continue;
        auto created = creation_time(folder.real_path() / path_from_utf8(name));
        if (!created) continue;
        files.push_back({*created, std::move(name)});
    }
    // A `max_files` of 0 turns pruning off. With fewer files than the limit there is still room
    // for the file about to be opened.
    if (max_files == 0 || files.size() < max_files) return;
    // Oldest creation time first, with the name breaking ties so the order is repeatable.
    std::sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) {
        return a.created != b.created ? a.created < b.created : a.name < b.name;
    });
    // Keeps `max_files - 1` files, leaving room for today's file. For example, with a limit of 5
    // and 7 files, 3 are deleted and 4 remain.
    const std::size_t excess = files.size() - (max_files - 1);
    for (std::size_t i = 0; i < excess; ++i) {
        // Checked again as it is deleted: a link put there meanwhile is not followed.
        if (auto removed = folder.remove_file(files[i].name); !removed)
            report("não foi possível apagar", folder.real_path() / path_from_utf8(files[i].name), removed.error());
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Filter

LogFilter::LogFilter() : global_(3) {}

// Parses comma-separated directives such as "warn,aw_win::pdh=debug". Empty pieces are skipped,
// and one bad piece rejects the whole string.
std::optional<LogFilter> LogFilter::try_parse(std::string_view value) {
    LogFilter f;
    // The global level starts unset, so a string that names only targets (for example, "aw_win")
    // turns everything else off.
    f.global_.reset();
    while (true) {
        const auto comma = value.find(',');
        const std::string_view piece = aw::trim(value.substr(0, comma));
        if (!piece.empty()) {
            const auto eq = piece.find('=');
            if (eq == std::string_view::npos) {
                if (auto level = parse_level(piece)) {
                    f.global_ = *level;
                } else if (valid_target(piece)) {
                    // A bare target enables every level up to trace (5) for it.
                    f.targets_.push_back({std::string(piece), 5});
                } else {
                    return std::nullopt;
                }
            } else {
                const std::string_view target = aw::trim(piece.substr(0, eq));
                const auto level = parse_level(aw::trim(piece.substr(eq + 1)));
                if (!level || !valid_target(target)) return std::nullopt;
                f.targets_.push_back({std::string(target), *level});
            }
        }
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    // A later directive for the same target replaces an earlier one; the
    // longest target is tried first.
    std::vector<Directive> unique;
    // Walks from the last directive back, so the first copy kept for each target is the latest
    // one: "a=info,a=error" keeps a=error.
    for (auto it = f.targets_.rbegin(); it != f.targets_.rend(); ++it)
        if (std::none_of(unique.begin(), unique.end(), [&](const Directive& d) { return d.target == it->target; }))
            unique.push_back(*it);
    // Stable, so targets of equal length keep the reversed order from the loop above. The order
    // matters because `enabled` stops at the first match.
    std::stable_sort(unique.begin(), unique.end(),
                     [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    f.targets_ = std::move(unique);
    return f;
}

// Both an absent value and an unparsable one give the default filter: info (3) everywhere and no
// target directives.
LogFilter LogFilter::parse(std::optional<std::string_view> value) {
    if (!value) return LogFilter();
    if (auto f = try_parse(*value)) return std::move(*f);
    return LogFilter();
}

LogFilter LogFilter::from_environment() {
    const auto value = log_platform::environment_value(kLogEnvVar);
    if (!value) return parse(std::nullopt);
    return parse(*value);
}

// The first directive whose target matches decides, even when the global level would allow more or
// less. With no match the global level decides, and an unset global level enables nothing.
bool LogFilter::enabled(Level level, std::string_view target) const noexcept {
    const std::uint8_t v = verbosity(level);
    for (const Directive& d : targets_) {
        // Matches whole path segments only: "aw_win" matches "aw_win" and "aw_win::pdh" but not
        // "aw_winx".
        if (target.starts_with(d.target) &&
            (target.size() == d.target.size() || target.substr(d.target.size()).starts_with("::")))
            return v <= d.max;
    }
    return global_ && v <= *global_;
}

// ---------------------------------------------------------------------------
// Formatting

namespace {

// Fixed-width digits, written in place: the time stamp is on every line.
char* put_digits(char* p, long long value, int width) {
    // Fills from the right, so a value with more digits than `width` keeps only its low digits;
    // callers pass values that fit.
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

void append_timestamp(std::string& out, TimePoint t) {
    using namespace std::chrono;
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    // Microseconds since midnight. For example, 13:05:07.25 is 47107250000, which gives hour
    // 47107250000/3600000000 = 13, minute 785 % 60 = 5 and second 47107 % 60 = 7.
    const long long us = duration_cast<microseconds>(floor<microseconds>(t - day)).count();
    const int year = static_cast<int>(ymd.year());
    // A year outside 0–9999 does not fit the four fixed digits (a negative one would print
    // wrongly), so it goes through fmt instead.
    if (year < 0 || year > 9999) {  // more than four digits hold; never on a real clock
        out += fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", year, static_cast<unsigned>(ymd.month()),
                           static_cast<unsigned>(ymd.day()), us / 3'600'000'000LL, us / 60'000'000LL % 60,
                           us / 1'000'000LL % 60, us % 1'000'000LL);
        return;
    }
    // 4+1+2+1+2+1+2+1+2+1+2+1+6+1 = 27 bytes, exactly "YYYY-MM-DDThh:mm:ss.uuuuuuZ".
    char buf[27];
    char* p = put_digits(buf, year, 4);
    *p++ = '-';
    p = put_digits(p, static_cast<unsigned>(ymd.month()), 2);
    *p++ = '-';
    p = put_digits(p, static_cast<unsigned>(ymd.day()), 2);
    *p++ = 'T';
    p = put_digits(p, us / 3'600'000'000LL, 2);
    *p++ = ':';
    p = put_digits(p, us / 60'000'000LL % 60, 2);
    *p++ = ':';
    p = put_digits(p, us / 1'000'000LL % 60, 2);
    *p++ = '.';
    p = put_digits(p, us % 1'000'000LL, 6);
    *p++ = 'Z';
    out.append(buf, static_cast<std::size_t>(p - buf));
}

}  // namespace

std::string format_timestamp(TimePoint t) {
    std::string out;
    append_timestamp(out, t);
    return out;
}

// Builds one line: {"timestamp":…,"level":…,"fields":{…},"target":…} followed by a newline. The
// event's message is placed among the fields by `append_fields_json`.
void append_log_line(std::string& out, const aw::log::Event& event, TimePoint now) {
    out += "{\"timestamp\":\"";
    append_timestamp(out, now);
    out += "\",\"level\":\"";
    out += aw::log::level_name(event.level);
    out += "\",\"fields\":";
    aw::log::append_fields_json(out, event.message, event.fields);
    out += ",\"target\":";
    aw::log::append_json_string(out, event.target);
    out += "}\n";
}

// Produces "<prefix>.YYYY-MM-DD.<suffix>" for the system-clock day of `t`, which is the pattern
// `prune_in` selects for deletion.
std::string log_file_name(TimePoint t) {
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(t)};
    return fmt::format("{}.{:04}-{:02}-{:02}.{}", kLogPrefix, static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), kLogSuffix);
}

// ---------------------------------------------------------------------------
// Retention

void prune_log_files(const fs::path& dir, std::size_t max_files, const CreationTimeFn& creation_time,
                     bool elevated) {
    // `create` is false, so pruning never makes the folder; `DailyFileWriter::open` makes it.
    auto folder = open_logs_folder(dir, false, elevated);
    if (!folder) {
        // A folder that is not there yet holds nothing to prune; it is made next.
        if (folder.error() == win::codes::stopped_on_symlink)
            report(folder_refusal(dir), dir, folder.error());
        else if (folder.error() != win::codes::path_not_found)
            report("não foi possível listar", dir, folder.error());
        return;
    }
    prune_in(*folder, max_files, creation_time);
}

// ---------------------------------------------------------------------------
// Daily file writer

std::unique_ptr<DailyFileWriter> DailyFileWriter::open(Options options, std::string* refusal) {
    // Defaults are filled in before the writer is built, so `write` and `prune_in` can call both
    // functions without checking them.
    if (!options.clock) options.clock = system_now;
    if (!options.creation_time) options.creation_time = file_creation_time;
    std::unique_ptr<DailyFileWriter> w(new DailyFileWriter(std::move(options)));
    const Options& o = w->options_;
    const TimePoint now = o.clock();
    // Taken from the same `now` as the first file's name, so the first write at or after the next
    // midnight moves to a new file.
    w->next_change_ = next_midnight(now);
    auto folder = open_logs_folder(o.dir, true, o.elevated);
    if (!folder) {
        const bool link = folder.error() == win::codes::stopped_on_symlink;
        if (refusal != nullptr) *refusal = folder_open_refusal(o.dir, folder.error());
        report(link ? folder_refusal(o.dir) : "não foi possível abrir a pasta", o.dir, folder.error());
        return nullptr;
    }
    w->folder_ = std::make_unique<win::NoLinkFolder>(std::move(*folder));
    // Pruning runs before the day's file is opened, so the limit counts that file as the one slot
    // left free.
    prune_in(*w->folder_, o.max_files, o.creation_time);
    const std::string name = log_file_name(now);
    w->path_ = o.dir / name;
    auto file = w->folder_->open_append(name);
    if (!file) {
        const bool link = file.error() == win::codes::stopped_on_symlink;
        if (refusal != nullptr) *refusal = file_open_refusal(w->path_, file.error());
        report(link ? file_refusal(w->path_) : "não foi possível abrir", w->path_, file.error());
        return nullptr;
    }
    w->file_ = *file;
    // Uses 64 KiB full buffering, so lines reach the file only when the buffer fills or on
    // `flush`, which `run` calls after each batch and after each empty queue.
    std::setvbuf(w->file_, nullptr, _IOFBF, 64 * 1024);
    return w;
}

DailyFileWriter::~DailyFileWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

bool DailyFileWriter::write(std::string_view line) noexcept {
    try {
        const TimePoint now = options_.clock();
        // The file changes only when a line is written, so on a quiet night the change happens
        // with the first line after midnight.
        if (now >= next_change_) {
            next_change_ = next_midnight(now);
            prune_in(*folder_, options_.max_files, options_.creation_time);
            const std::string name = log_file_name(now);
            fs::path next = options_.dir / name;
            auto f = folder_->open_append(name);
            // `next_change_` has already moved on, so a day's file that cannot be opened is not
            // tried again until the following midnight. Until then, lines keep going to the
            // previous file.
            if (!f) {
                const bool link = f.error() == win::codes::stopped_on_symlink;
                report(link ? file_refusal(next) : "não foi possível abrir o arquivo do novo dia", next, f.error());
                // Said in the file still written too, where the log is read.
                const std::string where = path_text(next);
                const std::string why = link ? file_refusal(next) : win::os_error_text(f.error());
                const aw::log::Field fields[] = {{"arquivo", where}, {"e", why}};
                std::string said;
                append_log_line(said,
                                {Level::Error, "ardentwave_lib", "arquivo de log do novo dia não aberto", fields},
                                now);
                std::fwrite(said.data(), 1, said.size(), file_);
            } else {
                // The old file is closed only after the new one is open, so `file_` always points
                // at an open file.
                std::setvbuf(*f, nullptr, _IOFBF, 64 * 1024);
                std::fclose(file_);
                file_ = *f;
                path_ = std::move(next);
            }
        }
    } catch (...) {
        // Out of memory while changing file: keep writing where we are.
    }
    // Returns false on a short write, which `run` counts as a failed batch.
    return std::fwrite(line.data(), 1, line.size(), file_) == line.size();
}

bool DailyFileWriter::flush() noexcept { return std::fflush(file_) == 0; }

// ---------------------------------------------------------------------------
// Queue (after D. Vyukov's bounded MPMC ring, used with a single consumer)

void LineQueue::FreeCells::operator()(Cell* cells) const noexcept { std::free(cells); }

// `calloc` zeroes every `seq_offset`, and `load_seq` reads zero at slot i as sequence i. So each
// slot starts ready for the push at position i on the first lap, and no set-up loop is needed.
LineQueue::LineQueue(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)),
      cells_(static_cast<Cell*>(std::calloc(capacity_, sizeof(Cell)))) {
    if (!cells_) throw std::bad_alloc();
}

// The destructor runs after the writer thread has been joined, so only this thread touches the
// cells.
LineQueue::~LineQueue() {
    // Lines pushed and never popped are still constructed in their slots.
    for (std::size_t pos = dequeue_pos_.load(); pos != enqueue_pos_.load(); ++pos) {
        // Only slots whose sequence is `pos + 1` hold a constructed string. A slot claimed by a
        // push that never published holds raw storage and is skipped.
        if (load_seq(pos % capacity_, std::memory_order_acquire) == pos + 1)
            std::destroy_at(&line_of(cells_[pos % capacity_]));
    }
}

// The cell stores the sequence minus its index, so zeroed memory means "sequence = index". For
// example, with capacity 4, slot 2 reads 2 (free for pos 2), then 3 after the push (full), then 6
// after the pop (free for pos 6).
std::size_t LineQueue::load_seq(std::size_t index, std::memory_order order) const noexcept {
    return std::atomic_ref<std::size_t>(const_cast<Cell&>(cells_[index]).seq_offset).load(order) + index;
}

void LineQueue::store_seq(std::size_t index, std::size_t seq, std::memory_order order) noexcept {
    std::atomic_ref<std::size_t>(cells_[index].seq_offset).store(seq - index, order);
}

std::string& LineQueue::line_of(Cell& cell) noexcept {
    return *std::launder(reinterpret_cast<std::string*>(cell.line));
}

// Several threads may push at once, and each claims a position with a compare-exchange.
bool LineQueue::try_push(std::string&& line) noexcept {
    std::size_t pos = enqueue_pos_.load(std::memory_order_relaxed);
    std::size_t index;
    for (;;) {
        index = pos % capacity_;
        const std::size_t seq = load_seq(index, std::memory_order_acquire);
        // 0 means the slot is free for this lap; negative means it still holds an unpopped line;
        // positive means another producer took `pos` first, so reload.
        const auto diff = static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos);
        if (diff == 0) {
            if (enqueue_pos_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
        } else if (diff < 0) {
            return false;  // full: the slot still holds a line from one lap ago
        } else {
            pos = enqueue_pos_.load(std::memory_order_relaxed);
        }
    }
    ::new (static_cast<void*>(cells_[index].line)) std::string(std::move(line));
    store_seq(index, pos + 1, std::memory_order_release);
    wake_consumer();
    return true;
}

// No compare-exchange is used because only the writer thread pops; two consumers would take the
// same slot.
bool LineQueue::try_pop(std::string& out) noexcept {
    const std::size_t pos = dequeue_pos_.load(std::memory_order_relaxed);
    const std::size_t index = pos % capacity_;
    if (load_seq(index, std::memory_order_acquire) != pos + 1) return false;
    std::string& line = line_of(cells_[index]);
    out = std::move(line);
    std::destroy_at(&line);
    dequeue_pos_.store(pos + 1, std::memory_order_relaxed);
    // `pos + capacity_` marks the slot free for the push one lap later.
    store_seq(index, pos + capacity_, std::memory_order_release);
    return true;
}

// Looks only at the head slot. A push that has claimed its position but not yet published it still
// reads as empty.
bool LineQueue::empty() const noexcept {
    const std::size_t pos = dequeue_pos_.load(std::memory_order_relaxed);
    return load_seq(pos % capacity_, std::memory_order_acquire) != pos + 1;
}

// The consumer announces that it sleeps, then looks once more; a producer
// publishes its line, then looks for the announcement. The two fences make
// sure at least one of them sees the other, so no line is left unseen, and a
// producer touches the mutex only while the consumer sleeps.
// (Not std::atomic::wait: with mingw's libstdc++ 12 the writer missed wake-ups.)
void LineQueue::wait(const std::atomic<bool>& stop) noexcept {
    // Holding `sleep_mutex_` from the announcement until `wait` releases it means a producer's
    // clear-and-notify cannot fall between the check and the sleep.
    std::unique_lock lock(sleep_mutex_);
    sleeping_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!empty() || stop.load(std::memory_order_relaxed)) {
        sleeping_.store(false, std::memory_order_relaxed);
        return;
    }
    // The predicate guards against spurious wake-ups; only `wake_consumer` clears the flag.
    sleep_cv_.wait(lock, [this] { return !sleeping_.load(std::memory_order_relaxed); });
}

// Each push calls this, but without a sleeper it costs one fence and one load and takes no mutex.
void LineQueue::wake_consumer() noexcept {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!sleeping_.load(std::memory_order_relaxed)) return;
    {
        std::lock_guard lock(sleep_mutex_);
        sleeping_.store(false, std::memory_order_relaxed);
    }
    sleep_cv_.notify_one();
}

void LineQueue::wake() noexcept { wake_consumer(); }

// ---------------------------------------------------------------------------
// Logger

Logger::Logger(std::unique_ptr<DailyFileWriter> writer, LoggerOptions options)
    : filter_(std::move(options.filter)),
      clock_(std::move(options.clock)),
      writer_(std::move(writer)),
      queue_(options.queue_capacity) {}

// The clock default is applied here so the writer and the logger's line timestamps use the same
// clock. The writer is opened before the thread starts, so a failure returns null with `refusal`
// filled in and no thread created.
std::unique_ptr<Logger> Logger::start(const fs::path& logs_dir, LoggerOptions options, std::string* refusal) {
    if (!options.clock) options.clock = system_now;
    auto writer = DailyFileWriter::open(
        {logs_dir, options.clock, options.creation_time, kMaxLogFiles, options.elevated}, refusal);
    if (!writer) return nullptr;
    std::unique_ptr<Logger> logger(new Logger(std::move(writer), std::move(options)));
    // The lambda keeps a raw pointer; it stays valid because the destructor joins the thread
    // before any member is destroyed.
    logger->thread_ = std::jthread([l = logger.get()] {
        set_thread_name("aw-log");
        l->run();
    });
    return logger;
}

// `run` returns only once `stop_` is set and the queue is empty, so lines queued before
// destruction are still written before the join returns.
Logger::~Logger() {
    stop_.store(true, std::memory_order_release);
    queue_.wake();
    if (thread_.joinable()) thread_.join();
}

bool Logger::enabled(Level level, std::string_view target) const noexcept { return filter_.enabled(level, target); }

// On the writer thread, waiting would block the only thread that empties the queue, so the line is
// queued and false is returned. Anywhere else, true means the line was queued, everything pushed
// so far was written within `wait`, and no batch failed in the meantime.
bool Logger::write_kept(const aw::log::Event& event, std::chrono::milliseconds wait) noexcept {
    if (on_writer_thread()) {
        write(event);
        return false;
    }
    // Read before the push, so any failed batch that includes this line raises the count above
    // this snapshot.
    const std::uint64_t failures = failed_batches_.load(std::memory_order_acquire);
    return queue_line(event) && drain(wait) && failed_batches_.load(std::memory_order_acquire) == failures;
}

void Logger::write(const aw::log::Event& event) noexcept { (void)queue_line(event); }

// The time stamp is taken when the line is queued, not when it is written. A full queue drops the
// line, counts it in `dropped_` and returns false.
bool Logger::queue_line(const aw::log::Event& event) noexcept {
    try {
        std::string line;
        line.reserve(256);
        append_log_line(line, event, clock_());
        // A failed push leaves `line` unmoved, so it is freed here.
        if (queue_.try_push(std::move(line))) return true;
        dropped_.fetch_add(1, std::memory_order_relaxed);
    } catch (...) {
        // Could not even format it (out of memory): say which event it was.
        std::fputs("ardentwave log: evento não formatado: ", stderr);
        std::fwrite(event.target.data(), 1, event.target.size(), stderr);
        std::fputs(" ", stderr);
        std::fwrite(event.message.data(), 1, event.message.size(), stderr);
        for (const auto& f : event.fields) {
            std::fputs(" ", stderr);
            std::fwrite(f.name.data(), 1, f.name.size(), stderr);
        }
        std::fputs("\n", stderr);
    }
    return false;
}

// Each pass drains the queue and then flushes. The writer publishes how many lines were handled
// and wakes `drain` waiters, then sleeps until a push or a stop.
void Logger::run() noexcept {
    constexpr std::uint64_t batch = 1024;  // flush at least this often under a steady stream
    std::string line;
    for (;;) {
        std::uint64_t pending = 0;
        bool ok = true;
        while (queue_.try_pop(line)) {
            // `write` is called before `&& ok`, so one earlier failure does not stop later lines
            // from being written.
            ok = writer_->write(line) && ok;
            if (++pending == batch) {
                ok = writer_->flush() && ok;
                // A failure is counted before its lines are, so that a
                // waiter that sees its line written sees the failure too.
                if (!ok) failed_batches_.fetch_add(1, std::memory_order_release);
                written_.fetch_add(pending, std::memory_order_release);
                pending = 0;
                ok = true;
            }
        }
        ok = writer_->flush() && ok;
        {
            // Updating under `written_mutex_` keeps a `drain` waiter from checking the count and
            // going to sleep between this update and the notify below.
            std::lock_guard lock(written_mutex_);
            if (!ok) failed_batches_.fetch_add(1, std::memory_order_release);
            written_.fetch_add(pending, std::memory_order_release);
        }
        written_cv_.notify_all();
        // The stop check comes after the publish, so waiters learn about the final lines before
        // the thread ends.
        if (stop_.load(std::memory_order_acquire) && queue_.empty()) return;
        queue_.wait(stop_);
    }
}

// Waits for the lines pushed before the call, not for lines pushed later. A line dropped by a full
// queue is not pushed, so it does not hold the wait up.
bool Logger::drain(std::chrono::milliseconds timeout) const noexcept {
    const std::uint64_t target = queue_.pushed();
    try {
        std::unique_lock lock(written_mutex_);
        return written_cv_.wait_for(lock, timeout,
                                    [&] { return written_.load(std::memory_order_acquire) >= target; });
    } catch (...) {
        return false;  // the lock could not be taken
    }
}

// ---------------------------------------------------------------------------
// Process-wide set-up and the panic report

namespace {

std::atomic<Logger*> g_logger{nullptr};

// Writes the panic text, gives the writer thread up to 2 seconds to write it, then aborts. On the
// writer thread there is no wait, because that thread would be waiting on itself.
[[noreturn]] void on_terminate() noexcept {
    // A second terminate on the same thread (the report itself failed) ends at once.
    thread_local bool reporting = false;
    if (!reporting) {
        reporting = true;
        try {
            log_panic(panic_text(std::current_exception()));
        } catch (...) {
        }
        // Give the writer thread a moment so that the report reaches the file.
        if (Logger* l = g_logger.load(std::memory_order_acquire); l != nullptr && !l->on_writer_thread())
            l->drain(std::chrono::seconds(2));
    }
    std::abort();
}

// On failure the mangled name is returned as it is. Success needs `free` because `__cxa_demangle`
// returns memory allocated with `malloc`.
std::string demangled(const char* name) {
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || d == nullptr) return name;
    std::string out(d);
    std::free(d);
    return out;
}

}  // namespace

std::optional<std::string> init_logging(const fs::path& logs_dir, bool elevated) {
    // A second call keeps the first logger and reports no refusal.
    if (g_logger.load(std::memory_order_acquire) != nullptr) return std::nullopt;
    LoggerOptions options;
    options.filter = LogFilter::from_environment();
    options.elevated = elevated;
    std::string refusal;
    std::unique_ptr<Logger> logger = Logger::start(logs_dir, std::move(options), &refusal);
    // Logging stays off; the default terminate behaviour stays.
    if (!logger) return std::optional<std::string>(std::move(refusal));
    // Lives, with its writer thread, until the process ends.
    Logger* raw = logger.release();
    // The pointer is published before the sink and the terminate handler are installed, so
    // `on_terminate` can always find the logger it logs through.
    g_logger.store(raw, std::memory_order_release);
    aw::log::set_sink(raw);
    std::set_terminate(on_terminate);
    return std::nullopt;
}

void log_panic(std::string_view text) noexcept {
    aw::log::error("ardentwave_lib", "pânico", {{"panic", text}});
}

// Rethrows the exception to find its type. For example, `std::runtime_error("x")` gives "panicked
// at std::runtime_error:\nx", and a thrown int gives "panicked at a non-std exception of type
// int:\n(no message)".
std::string panic_text(std::exception_ptr error) {
    if (!error) return "panicked at std::terminate:\nterminate called without an active exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return fmt::format("panicked at {}:\n{}", demangled(typeid(e).name()), e.what());
    } catch (const char* s) {
        return fmt::format("panicked at a non-std exception of type const char*:\n{}", s ? s : "");
    } catch (const std::string& s) {
        return fmt::format("panicked at a non-std exception of type std::string:\n{}", s);
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return fmt::format("panicked at a non-std exception of type {}:\n(no message)",
                           type != nullptr ? demangled(type->name()) : std::string("unknown"));
    }
}

}  // namespace aw::app
