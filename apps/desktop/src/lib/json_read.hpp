#pragma once
// Strict typed reading of JSON values, with mismatch descriptions in the
// words of the program's JSON reader ("invalid type: string \"60\", expected
// u32", "missing field `theme`", "invalid length 1, expected struct Settings
// with 2 elements"). Used by the command arguments and the stored settings
// documents alike.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "aw/common/json.hpp"

namespace aw::app {

template <class T>
using ReadResult = std::expected<T, std::string>;

// How a value the reader did not expect is named: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string unexpected_value(const aw::json& v);

ReadResult<std::string> read_string(const aw::json& v);
ReadResult<bool> read_bool(const aw::json& v);
ReadResult<std::uint32_t> read_u32(const aw::json& v);
ReadResult<std::int64_t> read_i64(const aw::json& v);
ReadResult<std::vector<std::string>> read_string_list(const aw::json& v);

// "invalid type: <unexpected>, expected <what>".
std::string invalid_type(const aw::json& v, std::string_view expected);
// "missing field `<name>`".
std::string missing_field(std::string_view name);

}  // namespace aw::app
