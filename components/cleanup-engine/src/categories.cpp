// The fixed facts of the six categories and the JSON forms of their results.
#include <fmt/format.h>

#include <array>
#include <span>

#include "aw/cleanup/cleanup.hpp"
#include "aw/common/json_read.hpp"
#include "aw/common/json_text.hpp"

namespace aw::cleanup {

namespace {

// Holds the fixed facts of each cleanup category and turns categories to and from their JSON
// forms. kFacts is indexed by the enumeration's value, so category_facts, json_names and the cast
// back from a reader's index all rely on its rows following the CleanupCategory order: a new
// category needs its row at the matching position. Reports have two JSON shapes built from the
// same fields, a key-sorted json object and an insertion-ordered record used for stored lists,
// while scan entries use only the ordered form.
constexpr CategoryFacts kFacts[] = {
    {"UserTemp", "user_temp", "Temporários do usuário", "Arquivos em %TEMP% sem modificação há mais de 1 dia.", 1,
     false, false, true},
    {"WindowsTemp", "windows_temp", "Temporários do Windows", "Arquivos em %SystemRoot%\\Temp com mais de 7 dias.",
     7, true, false, true},
    {"CrashDumps", "crash_dumps", "Despejos de falha de aplicativos",
     "Arquivos .dmp em %LOCALAPPDATA%\\CrashDumps com mais de 7 dias. Úteis apenas para depurar falhas.", 7, false,
     true, false},
    {"WerReports", "wer_reports", "Relatórios de erro antigos",
     "Relatórios arquivados do Relatório de Erros do Windows com mais de 7 dias.", 7, false, true, false},
    {"OwnLogs", "own_logs", "Logs antigos do Ardentwave", "Logs do próprio Ardentwave com mais de 14 dias.", 14, false,
     false, true},
    {"RecycleBin", "recycle_bin", "Lixeira",
     "Exclui permanentemente os itens da Lixeira de todas as unidades. Não pode ser desfeito.", 0, false, true,
     false},
};

// The JSON names in the enumeration's order.
const std::array<std::string_view, std::size(kFacts)>& json_names() {
    // Built once on first call from kFacts, so the span handed to the variant reader lists names
    // in enumeration order and any index it returns maps straight back to a category.
    static const auto names = [] {
        std::array<std::string_view, std::size(kFacts)> out{};
        for (std::size_t i = 0; i < std::size(kFacts); ++i) out[i] = kFacts[i].json_name;
        return out;
    }();
    return names;
}

}  // namespace

// Indexes kFacts directly by the enumerator's numeric value, e.g. CrashDumps (2) gives the
// crash_dumps row with its 7-day age and confirmation flag.
const CategoryFacts& category_facts(CleanupCategory category) { return kFacts[static_cast<std::size_t>(category)]; }

// Exact, case-sensitive match against each JSON name in the fixed category order; any other text
// yields nullopt rather than an error.
std::optional<CleanupCategory> category_from_json_name(std::string_view name) {
    for (CleanupCategory c : kCleanupCategories)
        if (category_facts(c).json_name == name) return c;
    return std::nullopt;
}

ReadResult<CleanupCategory> cleanup_category_from_json(const json& value) {
    // The reader takes either the bare name or a one-key object whose value is null; the index it
    // returns is a position in json_names, which equals the enumerator's value.
    auto index = read_unit_variant(value, std::span<const std::string_view>(json_names()));
    if (!index) return std::unexpected(std::move(index.error()));
    return static_cast<CleanupCategory>(*index);
}

ReadResult<std::vector<CleanupCategory>> cleanup_categories_from_json(const json& value) {
    // Anything but an array fails as a whole. Elements are read in order and the first bad one
    // ends the read with its error, so no partial list is returned; duplicates are kept as given.
    if (!value.is_array())
        return std::unexpected(invalid_json_type(value, "a sequence"));
    std::vector<CleanupCategory> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto c = cleanup_category_from_json(element);
        if (!c) return std::unexpected(std::move(c.error()));
        out.push_back(*c);
    }
    return out;
}

json cleanup_category_json(CleanupCategory category) { return json(std::string(category_facts(category).json_name)); }

json cleanup_report_json(const CleanupReport& r) {
    json j = json::object();
    j["category"] = cleanup_category_json(r.category);
    j["deleted_files"] = r.deleted_files;
    j["freed_bytes"] = r.freed_bytes;
    j["skipped_in_use"] = r.skipped_in_use;
    j["skipped_denied"] = r.skipped_denied;
    j["removed_dirs"] = r.removed_dirs;
    j["errors"] = r.errors;
    j["duration_ms"] = r.duration_ms;
    return j;
}

ordered_json cleanup_report_record(const CleanupReport& r) {
    ordered_json j = ordered_json::object();
    // Writes the name string directly, the same text cleanup_category_json gives, so both report
    // shapes agree on the category.
    j["category"] = category_facts(r.category).json_name;
    j["deleted_files"] = r.deleted_files;
    j["freed_bytes"] = r.freed_bytes;
    j["skipped_in_use"] = r.skipped_in_use;
    j["skipped_denied"] = r.skipped_denied;
    j["removed_dirs"] = r.removed_dirs;
    j["errors"] = r.errors;
    j["duration_ms"] = r.duration_ms;
    return j;
}

ordered_json cleanup_report_list(const std::vector<CleanupReport>& reports) {
    ordered_json out = ordered_json::array();
    for (const auto& r : reports) out.push_back(cleanup_report_record(r));
    return out;
}

std::string cleanup_report_list_json(const std::vector<CleanupReport>& reports) {
    return to_compact(cleanup_report_list(reports));
}

ordered_json cleanup_scan_entry_json(const CleanupScanEntry& e) {
    ordered_json j = ordered_json::object();
    j["category"] = category_facts(e.category).json_name;
    j["label"] = e.label;
    j["description"] = e.description;
    j["paths"] = e.paths;
    j["files"] = e.files;
    j["bytes"] = e.bytes;
    j["min_age_days"] = e.min_age_days;
    j["requires_admin"] = e.requires_admin;
    j["needs_confirmation"] = e.needs_confirmation;
    j["safe_auto"] = e.safe_auto;
    j["available"] = e.available;
    // An absent reason is written as an explicit null, so the key is present in every entry.
    j["unavailable_reason"] = e.unavailable_reason ? ordered_json(*e.unavailable_reason) : ordered_json(nullptr);
    return j;
}

ordered_json cleanup_scan_list_json(const std::vector<CleanupScanEntry>& entries) {
    ordered_json out = ordered_json::array();
    for (const auto& e : entries) out.push_back(cleanup_scan_entry_json(e));
    return out;
}

}  // namespace aw::cleanup
