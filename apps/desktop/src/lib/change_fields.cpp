/*
 * Checks that a JSON change is an object whose keys all belong to the given StructShape. For the
 * first unknown key, it builds an error naming every known field; for example, key "x" with fields
 * a and b gives "unknown field `x`, expected one of `a`, `b`".
 */
#include "lib/change_fields.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "aw/common/json_text.hpp"

namespace aw::app {

std::optional<std::string> not_a_change(const aw::json& v, const StructShape& shape) {
    if (!v.is_object()) return invalid_json_type(v, shape.name);
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (std::ranges::any_of(shape.fields, [&](const StructField& f) { return f.name == it.key(); })) continue;
        std::string known;
        for (const StructField& f : shape.fields) known += fmt::format("{}`{}`", known.empty() ? "" : ", ", f.name);
        return fmt::format("unknown field `{}`, expected one of {}", it.key(), known);
    }
    return std::nullopt;
}

}  // namespace aw::app
