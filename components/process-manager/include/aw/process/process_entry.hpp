#pragma once
// One row of the monitor's process list, its protection class, and the user's
// two process-name lists that mark rows.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/json.hpp"

namespace aw::process {

// Whether the program may act on a process: only `User` processes are closed,
// ended, re-prioritised or throttled.
enum class ProcessClass : std::uint8_t { System, Service, Security, User, Own };

// "system", "service", "security", "user", "own".
std::string_view process_class_word(ProcessClass c) noexcept;

// A class with the reason shown to the user; every class but `User` has one.
struct Classification {
    ProcessClass cls = ProcessClass::User;
    std::optional<std::string> reason;
    friend bool operator==(const Classification&, const Classification&) = default;
};

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::optional<std::uint32_t> parent;
    std::string name;
    std::optional<std::string> exe;
    std::uint64_t start_time = 0;  // creation time, whole Unix seconds
    double cpu = 0.0;              // percent of the whole machine since the previous build
    double cpu_avg = 0.0;
    std::uint64_t mem = 0;         // working set, bytes
    double disk_read = 0.0;        // bytes per second
    double disk_write = 0.0;
    std::optional<double> gpu;
    std::optional<std::string> gpu_luid;
    bool has_window = false;
    bool window_closed = false;
    ProcessClass category = ProcessClass::User;
    std::optional<std::string> protected_reason;
    bool user_protected = false;
    bool in_optimize_list = false;
    std::int64_t observed_ms = 0;

    friend bool operator==(const ProcessEntry&, const ProcessEntry&) = default;
};

// Programs that run beside games and are never one, known by the file name
// of their executable: chat and voice programs, browsers, the stores' own
// launchers and clients, and game overlays.
enum class ProgramKind : std::uint8_t { Chat, Browser, Launcher, Overlay };

// The kind of a known program from its executable's file name (ASCII letter
// case ignored); none for any other name.
std::optional<ProgramKind> known_program_kind(std::string_view exe_name) noexcept;
// "chat", "navegador", "launcher ou loja de jogos", "sobreposição de jogo".
std::string_view program_kind_text(ProgramKind kind) noexcept;

// Whether a row may count as a game's process: one of the security, system or
// service classes never does, whatever folder it runs from, nor a known
// program of another kind (Discord in a folder a store names as a game's).
bool may_be_game_process(const ProcessEntry& e) noexcept;

// One row per process name (letter case ignored), in the rows' order: the
// first row of each name, or, when that one has no window, the first of that
// name that has one. Closing an application goes through its window; a
// windowless helper would be left unclosed while the app stays open.
std::vector<ProcessEntry> one_row_per_name(std::vector<ProcessEntry> rows);

// The JSON object of a row, keys in field order; absent values as null.
ordered_json process_entry_json(const ProcessEntry& e);
ordered_json process_entries_json(const std::vector<ProcessEntry>& entries);

using NameSet = std::set<std::string>;

// The user's process lists, names in lower case: `protected_names` are never
// acted on ("protected" in JSON), `optimize_names` are proposed for closing
// ("optimize").
struct Lists {
    NameSet protected_names;
    NameSet optimize_names;
    friend bool operator==(const Lists&, const Lists&) = default;
};

// Sets `user_protected` and `in_optimize_list` of each row from the lists.
void mark_list_membership(std::vector<ProcessEntry>& entries, const Lists& lists);

}  // namespace aw::process
