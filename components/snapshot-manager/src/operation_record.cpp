/*
 * Converts the store's risk and status enums to and from the lowercase words held in the database
 * and in JSON answers, and builds the JSON form of operation records. Each *_word function and its
 * *_from_word parser are exact inverses over the listed values. status_variant gives the
 * capitalized enum names used in user texts. operation_record_json writes every field in a fixed
 * order, with null for an absent batch_id or message.
 */
#include "aw/store/snapshot_store.hpp"

namespace aw::store {

std::string_view risk_word(Risk risk) noexcept {
    switch (risk) {
        case Risk::Low: return "low";
        case Risk::Medium: return "medium";
        case Risk::High: return "high";
    }
    // Reached only for a value outside the enum's cases; such a value is written as "low".
    return "low";
}

std::optional<Risk> risk_from_word(std::string_view word) noexcept {
    if (word == "low") return Risk::Low;
    if (word == "medium") return Risk::Medium;
    if (word == "high") return Risk::High;
    // Any other word, including a different case such as "Low", answers nullopt, and the caller
    // picks its own fallback.
    return std::nullopt;
}

std::string_view status_word(OperationStatus status) noexcept {
    switch (status) {
        case OperationStatus::Planned: return "planned";
        case OperationStatus::Succeeded: return "succeeded";
        case OperationStatus::Failed: return "failed";
        case OperationStatus::Skipped: return "skipped";
        case OperationStatus::RolledBack: return "rolled_back";
        case OperationStatus::RollingBack: return "rolling_back";
    }
    // As in risk_word, only a value outside the enum's cases gets here.
    return "failed";
}

std::optional<OperationStatus> status_from_word(std::string_view word) noexcept {
    if (word == "planned") return OperationStatus::Planned;
    if (word == "succeeded") return OperationStatus::Succeeded;
    if (word == "failed") return OperationStatus::Failed;
    if (word == "skipped") return OperationStatus::Skipped;
    if (word == "rolled_back") return OperationStatus::RolledBack;
    if (word == "rolling_back") return OperationStatus::RollingBack;
    return std::nullopt;
}

// Capitalized like the enum's own variants, for texts such as begin_undo's refusal.
std::string_view status_variant(OperationStatus status) noexcept {
    switch (status) {
        case OperationStatus::Planned: return "Planned";
        case OperationStatus::Succeeded: return "Succeeded";
        case OperationStatus::Failed: return "Failed";
        case OperationStatus::Skipped: return "Skipped";
        case OperationStatus::RolledBack: return "RolledBack";
        case OperationStatus::RollingBack: return "RollingBack";
    }
    return "Planned";
}

aw::ordered_json operation_record_json(const OperationRecord& r) {
    aw::ordered_json j = aw::ordered_json::object();
    j["id"] = r.id;
    j["batch_id"] = r.batch_id ? aw::ordered_json(*r.batch_id) : aw::ordered_json(nullptr);
    j["category"] = r.category;
    j["description"] = r.description;
    j["risk"] = risk_word(r.risk);
    j["requires_admin"] = r.requires_admin;
    j["status"] = status_word(r.status);
    j["before"] = r.before;
    j["after"] = r.after;
    // An absent message is written as JSON null, never as an empty string.
    j["message"] = r.message ? aw::ordered_json(*r.message) : aw::ordered_json(nullptr);
    j["reversible"] = r.reversible;
    j["started_at"] = r.started_at;
    j["duration_ms"] = r.duration_ms;
    return j;
}

// An empty list gives an empty JSON array, not null.
aw::ordered_json operation_records_json(const std::vector<OperationRecord>& records) {
    aw::ordered_json out = aw::ordered_json::array();
    for (const auto& r : records) out.push_back(operation_record_json(r));
    return out;
}

}  // namespace aw::store
