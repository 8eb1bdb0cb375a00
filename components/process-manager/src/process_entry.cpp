#include "aw/process/process_entry.hpp"

#include <unordered_map>

#include "aw/process/text_case.hpp"

namespace aw::process {

std::string_view process_class_word(ProcessClass c) noexcept {
    switch (c) {
        case ProcessClass::System: return "system";
        case ProcessClass::Service: return "service";
        case ProcessClass::Security: return "security";
        case ProcessClass::User: return "user";
        case ProcessClass::Own: return "own";
    }
    return "system";
}

namespace {

template <class T>
ordered_json or_null(const std::optional<T>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

}  // namespace

bool may_be_game_process(const ProcessEntry& e) noexcept {
    return e.category != ProcessClass::Security && e.category != ProcessClass::System &&
           e.category != ProcessClass::Service;
}

std::vector<ProcessEntry> one_row_per_name(std::vector<ProcessEntry> rows) {
    std::unordered_map<std::string, std::size_t> chosen;  // name -> index of its row
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto [it, first] = chosen.try_emplace(unicode_lower(rows[i].name), i);
        if (!first && !rows[it->second].has_window && rows[i].has_window) it->second = i;
    }
    std::vector<bool> keep(rows.size(), false);
    for (const auto& [_, i] : chosen) keep[i] = true;
    std::vector<ProcessEntry> out;
    out.reserve(chosen.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (keep[i]) out.push_back(std::move(rows[i]));
    return out;
}

ordered_json process_entry_json(const ProcessEntry& e) {
    ordered_json j = ordered_json::object();
    j["pid"] = e.pid;
    j["parent"] = or_null(e.parent);
    j["name"] = e.name;
    j["exe"] = or_null(e.exe);
    j["start_time"] = e.start_time;
    j["cpu"] = e.cpu;
    j["cpu_avg"] = e.cpu_avg;
    j["mem"] = e.mem;
    j["disk_read"] = e.disk_read;
    j["disk_write"] = e.disk_write;
    j["gpu"] = or_null(e.gpu);
    j["gpu_luid"] = or_null(e.gpu_luid);
    j["has_window"] = e.has_window;
    j["window_closed"] = e.window_closed;
    j["category"] = process_class_word(e.category);
    j["protected_reason"] = or_null(e.protected_reason);
    j["user_protected"] = e.user_protected;
    j["in_optimize_list"] = e.in_optimize_list;
    j["observed_ms"] = e.observed_ms;
    return j;
}

ordered_json process_entries_json(const std::vector<ProcessEntry>& entries) {
    ordered_json out = ordered_json::array();
    for (const ProcessEntry& e : entries) out.push_back(process_entry_json(e));
    return out;
}

void mark_list_membership(std::vector<ProcessEntry>& entries, const Lists& lists) {
    for (ProcessEntry& e : entries) {
        const std::string key = unicode_lower(e.name);
        e.user_protected = lists.protected_names.contains(key);
        e.in_optimize_list = lists.optimize_names.contains(key);
    }
}

}  // namespace aw::process
