/*
 * Typed readers over parsed JSON values, each giving the value or an error text worded as "missing
 * field", "invalid type", "invalid value", "invalid length" or "unknown variant". The template
 * bodies live here and are instantiated at the end for json and ordered_json only, so callers link
 * against those two forms.
 */
#include "aw/common/json_read.hpp"

#include <fmt/format.h>

#include <limits>

namespace aw {

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

namespace detail {

std::string too_short(std::size_t length, std::string_view struct_name, std::size_t fields) {
    return fmt::format("invalid length {}, expected {} with {} elements", length, struct_name, fields);
}

std::string too_long(std::size_t length) {
    return fmt::format("invalid length {}, expected fewer elements in array", length);
}

}  // namespace detail

namespace {

template <class J>
std::string invalid_value(const J& v, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", unexpected_json_value(v), expected);
}

// A whole number up to `max`, named `expected` in the texts.
template <class J>
ReadResult<std::uint64_t> read_unsigned(const J& v, std::uint64_t max, std::string_view expected) {
    // A value held as unsigned is checked against max alone. For example, 4294967296 read as u32
    // gives "invalid value: integer `4294967296`, expected u32".
    if (v.is_number_unsigned()) {
        const auto n = v.template get<std::uint64_t>();
        if (n > max) return std::unexpected(invalid_value(v, expected));
        return n;
    }
    // A value held as signed is taken only in 0..max, so -1 read as u64 is refused as an invalid
    // value rather than wrapped to 2^64-1.
    if (v.is_number_integer()) {
        const auto n = v.template get<std::int64_t>();
        if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
        return std::unexpected(invalid_value(v, expected));
    }
    // Floats, strings and every other kind fail on type: 1.5 read as u32 gives "invalid type:
    // floating point `1.5`, expected u32".
    return std::unexpected(invalid_json_type(v, expected));
}

}  // namespace

template <class J>
ReadResult<std::string> read_string(const J& v) {
    if (!v.is_string()) return std::unexpected(invalid_json_type(v, "a string"));
    return v.template get<std::string>();
}

template <class J>
ReadResult<bool> read_bool(const J& v) {
    if (!v.is_boolean()) return std::unexpected(invalid_json_type(v, "a boolean"));
    return v.template get<bool>();
}

template <class J>
ReadResult<std::uint32_t> read_u32(const J& v) {
    auto n = read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) return std::unexpected(std::move(n.error()));
    // The range was already checked against the u32 maximum, so this narrowing cast is exact.
    return static_cast<std::uint32_t>(*n);
}

template <class J>
ReadResult<std::uint64_t> read_u64(const J& v) {
    return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

template <class J>
ReadResult<std::int64_t> read_i64(const J& v) {
    if (v.is_number_unsigned()) {
        const auto n = v.template get<std::uint64_t>();
        // An unsigned value above the i64 maximum, 2^63 for instance, is refused rather than
        // turned negative.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(invalid_value(v, "i64"));
        return static_cast<std::int64_t>(n);
    }
    if (v.is_number_integer()) return v.template get<std::int64_t>();
    return std::unexpected(invalid_json_type(v, "i64"));
}

template <class J>
ReadResult<std::vector<std::string>> read_string_list(const J& v) {
    if (!v.is_array()) return std::unexpected(invalid_json_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    // The first element that is not a string ends the read with that element's error; no partial
    // list is returned.
    for (const auto& e : v) {
        auto s = read_string(e);
        if (!s) return std::unexpected(std::move(s.error()));
        out.push_back(std::move(*s));
    }
    return out;
}

namespace {

// "expected `a`", "expected `a` or `b`", "expected one of `a`, `b`, `c`".
std::string expected_variants(std::span<const std::string_view> names) {
    // With no names at all, the text is "expected " with nothing after it.
    std::string out = names.size() > 2 ? "expected one of " : "expected ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() == 2 ? " or " : ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    return fmt::format("unknown variant `{}`, {}", name, expected_variants(names));
}

}  // namespace

template <class J>
ReadResult<std::size_t> read_unit_variant(const J& v, std::span<const std::string_view> names) {
    // A linear search where the first equal name wins; the index returned is the name's position
    // in `names`.
    const auto index_of = [&](const std::string& name) -> ReadResult<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        return std::unexpected(unknown_variant(name, names));
    };
    // The map form must hold exactly one key, and that key must name a known variant before its
    // value is looked at. {"a": null} is accepted, while {"a": 1} gives "invalid type: integer
    // `1`, expected unit".
    if (v.is_object()) {
        if (v.size() != 1) return std::unexpected("invalid value: map, expected map with a single key");
        auto found = index_of(v.begin().key());
        if (!found) return found;
        if (!v.begin().value().is_null()) return std::unexpected(invalid_json_type(v.begin().value(), "unit"));
        return found;
    }
    // Neither a string nor a map, for example a number, is refused as "expected string or map".
    if (!v.is_string()) return std::unexpected(invalid_json_type(v, "string or map"));
    return index_of(v.template get<std::string>());
}

// Explicit instantiations of every public reader, for each of the two document types.
#define AW_JSON_READERS(J)                                                  \
    template ReadResult<std::size_t> read_unit_variant(const J&, std::span<const std::string_view>); \
    template ReadResult<std::string> read_string(const J&);                 \
    template ReadResult<bool> read_bool(const J&);                          \
    template ReadResult<std::uint32_t> read_u32(const J&);                  \
    template ReadResult<std::uint64_t> read_u64(const J&);                  \
    template ReadResult<std::int64_t> read_i64(const J&);                   \
    template ReadResult<std::vector<std::string>> read_string_list(const J&);
AW_JSON_READERS(json)
AW_JSON_READERS(ordered_json)
#undef AW_JSON_READERS

}  // namespace aw
