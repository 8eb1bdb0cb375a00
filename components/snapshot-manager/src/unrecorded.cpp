/*
 * Builds the sentence shown when a change was made but its history row could not be written,
 * reducing the database error to its first clause. Unrecorded logs each such failure and keeps
 * only the first sentence, which json() returns, or null if nothing was noted.
 */
#include "aw/store/unrecorded.hpp"

#include <fmt/format.h>

#include "aw/common/log.hpp"

namespace aw::store {

std::string database_cause(const aw::CoreError& record_error) {
    std::string_view cause = record_error.text();
    // Keeps the text before the first ';', so trailing advice is dropped; with no ';' the whole
    // text is kept.
    cause = cause.substr(0, cause.find(';'));
    while (!cause.empty() && (cause.back() == ' ' || cause.back() == '.')) cause.remove_suffix(1);
    return std::string(cause);
}

std::string unrecorded_text(std::string_view done, const aw::CoreError& record_error) {
    return fmt::format("{}, mas o histórico não pôde registrar isso ({}).", done, database_cause(record_error));
}

void Unrecorded::note(std::string_view done, const aw::CoreError& record_error) {
    aw::log::error("aw_snapshot", "mudança feita sem registro no histórico",
                   {{"feito", done}, {"e", record_error.display()}});
    // Only the first failure's sentence is kept; later ones are logged but never replace it.
    if (!text_) text_ = unrecorded_text(done, record_error);
}

aw::ordered_json Unrecorded::json() const { return text_ ? aw::ordered_json(*text_) : aw::ordered_json(nullptr); }

}  // namespace aw::store
