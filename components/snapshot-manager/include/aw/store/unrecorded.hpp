#pragma once
// A change that was made while a write after it failed (its history row, its
// run, its restore rows) is no error for the user to retry: its command
// answers what it did, and says in one text what the history could not
// record. Never the database's own text, which says that nothing changed.

#include <optional>
#include <string>
#include <string_view>

#include "aw/common/error.hpp"
#include "aw/common/json.hpp"

namespace aw::store {

// "{done}, mas o histórico não pôde registrar isso ({cause})." The cause is
// the database's text up to its first ";": what happened, without the
// "nada foi alterado" and the "tente de novo" of a write that changed nothing.
std::string unrecorded_text(std::string_view done, const aw::CoreError& record_error);
// That cause alone, for a text that names what was changed before the write failed.
std::string database_cause(const aw::CoreError& record_error);

// What a change's answer carries about its record: empty while every write
// after the change was made; the first failure otherwise (a second one adds
// nothing the user can act on). Logged once, as it is noted.
class Unrecorded {
public:
    void note(std::string_view done, const aw::CoreError& record_error);
    bool noted() const noexcept { return text_.has_value(); }
    const std::optional<std::string>& text() const noexcept { return text_; }
    // The answer's "unrecorded": the text, or null.
    aw::ordered_json json() const;

    friend bool operator==(const Unrecorded&, const Unrecorded&) = default;

private:
    std::optional<std::string> text_;
};

}  // namespace aw::store
