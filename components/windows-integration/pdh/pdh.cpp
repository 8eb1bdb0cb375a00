#include "aw/win/pdh.hpp"

#include <cmath>
#include <limits>

#include "aw/common/log.hpp"
#include "../src/utf16.hpp"

namespace aw::win::pdh {

std::optional<CounterHandle> add_counter(CounterQuery& query, std::string_view path) {
    auto added = query.add_english_counter(path);
    if (added) return *added;
    // A machine without this object, counter or instance; the status itself
    // says nothing the user could act on.
    log::debug("aw_win::pdh", "contador PDH indisponível", {{"path", path}});
    return std::nullopt;
}

std::optional<double> counter_value(CounterQuery& query, std::optional<CounterHandle> counter) {
    if (!counter) return std::nullopt;
    const FormattedValue v = query.formatted_value(*counter, kValueFormat);
    if (v.status != pdh_status::success || !is_valid_status(v.cstatus)) return std::nullopt;
    return v.value;
}

std::vector<InstanceValue> counter_array(CounterQuery& query, CounterHandle counter) {
    std::vector<InstanceValue> out;
    const ArraySize size = query.formatted_array_size(counter, kValueFormat);
    if (size.status != pdh_status::more_data || size.buffer_size == 0) return out;
    // PDH's items hold 8-byte values; a buffer of whole words keeps them aligned.
    const std::uint64_t rounded = (static_cast<std::uint64_t>(size.buffer_size) + 7) / 8 * 8;
    if (rounded > std::numeric_limits<std::uint32_t>::max()) return out;
    ArrayRead read = query.formatted_array(counter, kValueFormat, static_cast<std::uint32_t>(rounded));
    if (read.status != pdh_status::success) return out;
    out.reserve(read.items.size());
    for (CounterItem& item : read.items) {
        if (!is_valid_status(item.cstatus)) continue;
        const std::u16string_view name(item.name.data(), item.name.find(u'\0') == std::u16string::npos
                                                             ? item.name.size()
                                                             : item.name.find(u'\0'));
        out.push_back({utf16_to_utf8_strict(name).value_or(std::string()), item.value});
    }
    return out;
}

std::uint64_t to_u64_saturating(double v) noexcept {
    if (std::isnan(v) || v <= 0.0) return 0;
    // 2^64 is the first double past the range.
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

}  // namespace aw::win::pdh
