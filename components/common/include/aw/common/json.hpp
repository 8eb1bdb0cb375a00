#pragma once
// JSON: `json` for generic objects (keys in ascending byte order), `ordered_json`
// for records (fields in declared order), and strict readers that refuse a
// document with a duplicate key instead of silently keeping the last one.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace aw {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// What every JSON reader gives: the value, or the text that names the fault
// in it (which a command answers with, so it reads the same wherever met).
using ReadError = std::string;
template <class T>
using ReadResult = std::expected<T, ReadError>;

// Parses one JSON document; anything but white space after the value, a syntax
// error or a repeated key in any object is refused with a message.
ReadResult<json> parse_json_strict(std::string_view text);
ReadResult<ordered_json> parse_ordered_json_strict(std::string_view text);

// A key met twice within one object by parse_json_later_wins: `top` is the
// member of the top-level object that is repeated or whose value holds the
// repeat.
struct RepeatedKey {
    std::string top;
    std::string key;
    friend bool operator==(const RepeatedKey&, const RepeatedKey&) = default;
};

// As the strict readers, but a repeated key keeps its later value: for text
// written by others whose repeats must not cost the whole document. Each
// top-level member that holds a repeat is named once in `repeated` (its
// first repeat).
ReadResult<json> parse_json_later_wins(std::string_view text, std::vector<RepeatedKey>& repeated);
ReadResult<ordered_json> parse_ordered_json_later_wins(std::string_view text);

// Compact text of a value; invalid UTF-8 in strings is replaced rather than
// making the write fail.
std::string to_compact(const json& v);
std::string to_compact(const ordered_json& v);

}  // namespace aw
