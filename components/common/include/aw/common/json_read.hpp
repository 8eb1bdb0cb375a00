#pragma once
// The strict readers: JSON values read as typed values, every mismatch told
// in the words of the program's JSON reader ("invalid type: string \"60\",
// expected u32", "missing field `theme`", "invalid length 1, expected struct
// Settings with 2 elements"). Command arguments, stored settings documents and
// journal records are all read with these, so one bad value reads the same
// wherever it is met.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/json.hpp"
#include "aw/common/json_text.hpp"

namespace aw {

// "missing field `<name>`".
std::string missing_field(std::string_view name);

// Each reader exists for both JSON types.
template <class J>
ReadResult<std::string> read_string(const J& v);
template <class J>
ReadResult<bool> read_bool(const J& v);
// A whole number in range; a negative or too large one is an "invalid value",
// anything else an "invalid type" (a non-negative number built in code as a
// signed one is read like the parsed one).
template <class J>
ReadResult<std::uint32_t> read_u32(const J& v);
template <class J>
ReadResult<std::uint64_t> read_u64(const J& v);
template <class J>
ReadResult<std::int64_t> read_i64(const J& v);
template <class J>
ReadResult<std::vector<std::string>> read_string_list(const J& v);

// One of `names` given as a JSON string holding it or as an object whose
// single key is it with a null value ({"gpu": null}); its index in `names`.
// Every enumeration argument is read with this.
template <class J>
ReadResult<std::size_t> read_unit_variant(const J& v, std::span<const std::string_view> names);

// ---- records: a JSON object by field name, or a JSON array by position ----

enum class FieldPresence : std::uint8_t {
    required,   // named as missing from an object; an array must hold it
    optional,   // may be left out of an object (an absent value); an array must still hold it
    defaulted,  // may be left out of either form: an array may end before it
};

struct StructField {
    std::string_view name;
    FieldPresence presence = FieldPresence::required;
};

// In which order an object's fields are read, and so which of two faults is named.
enum class ObjectOrder : std::uint8_t {
    document,       // member by member as the object holds them, then the first required field not met
    field_order,    // field by field in declared order: named as missing or read, one at a time
    missing_first,  // the first required field that is missing, then every value in declared order
};

// How an array's length is judged.
enum class ArrayLength : std::uint8_t {
    element_by_element,  // values read in order; where it ends before a field, or runs past the last
    length_first,        // too short or too long before any value is read
    bounded,             // as length_first, and too long reads as too short does
};

// What a record looks like to its reader. Every fault reads as the JSON
// reader words it: "missing field `<name>`"; for an array that ends before a
// field that is not defaulted "invalid length <n>, expected <name> with
// <fields> elements"; for a longer one "invalid length <n>, expected fewer
// elements in array" (ArrayLength::bounded: the short form); for anything
// else "invalid type: ..., expected <name>".
struct StructShape {
    std::string_view name;  // "struct Target"
    std::span<const StructField> fields;
    ObjectOrder object = ObjectOrder::document;
    ArrayLength array = ArrayLength::element_by_element;
};

namespace detail {
std::string too_short(std::size_t length, std::string_view struct_name, std::size_t fields);
std::string too_long(std::size_t length);

// The fewest values an array may hold: up to the last field that is not defaulted.
constexpr std::size_t fewest_values(std::span<const StructField> fields) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].presence != FieldPresence::defaulted) n = i + 1;
    return n;
}
}  // namespace detail

// Reads a record given as a JSON object (by field name; other names ignored)
// or as a JSON array (the values in field order). `read(index, value)` reads
// field `index` into the caller's record and returns the mismatch text, or
// nothing when the value was taken; the first fault met ends the reading.
template <class J, class ReadField>
std::optional<std::string> read_struct(const J& v, const StructShape& shape, ReadField&& read) {
    const auto fields = shape.fields;
    if (v.is_object()) {
        switch (shape.object) {
            case ObjectOrder::document: {
                std::vector<bool> seen(fields.size(), false);
                for (auto it = v.begin(); it != v.end(); ++it) {
                    for (std::size_t i = 0; i < fields.size(); ++i) {
                        if (fields[i].name != it.key()) continue;
                        seen[i] = true;
                        if (auto error = read(i, it.value())) return error;
                        break;
                    }
                }
                for (std::size_t i = 0; i < fields.size(); ++i)
                    if (!seen[i] && fields[i].presence == FieldPresence::required) return missing_field(fields[i].name);
                return std::nullopt;
            }
            case ObjectOrder::field_order:
            case ObjectOrder::missing_first: {
                if (shape.object == ObjectOrder::missing_first)
                    for (const StructField& f : fields)
                        if (f.presence == FieldPresence::required && v.find(f.name) == v.end())
                            return missing_field(f.name);
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    const auto it = v.find(fields[i].name);
                    if (it == v.end()) {
                        if (fields[i].presence == FieldPresence::required) return missing_field(fields[i].name);
                        continue;
                    }
                    if (auto error = read(i, *it)) return error;
                }
                return std::nullopt;
            }
        }
    }
    if (v.is_array()) {
        const std::size_t n = v.size();
        if (shape.array != ArrayLength::element_by_element) {
            if (n < detail::fewest_values(fields) || (n > fields.size() && shape.array == ArrayLength::bounded))
                return detail::too_short(n, shape.name, fields.size());
            if (n > fields.size()) return detail::too_long(n);
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i >= n) {
                if (fields[i].presence == FieldPresence::defaulted) continue;
                return detail::too_short(i, shape.name, fields.size());
            }
            if (auto error = read(i, v[i])) return error;
        }
        if (n > fields.size()) return detail::too_long(n);
        return std::nullopt;
    }
    return invalid_json_type(v, shape.name);
}

// Stores a reader's value into `into`, or hands back its mismatch text: the
// usual body of one case of a `read_struct` callback.
template <class T, class U>
std::optional<std::string> take_read(ReadResult<T> read, U& into) {
    if (!read) return std::move(read.error());
    into = std::move(*read);
    return std::nullopt;
}

}  // namespace aw
