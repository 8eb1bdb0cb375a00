#include "aw/win/pdh.hpp"

#include <cmath>
#include <cstring>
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
    return ArrayReader().read(query, counter);
}

const std::vector<InstanceValue>& ArrayReader::read(CounterQuery& query, CounterHandle counter) {
    auto nothing = [&]() -> const std::vector<InstanceValue>& {
        values_.clear();
        wide_.clear();
        return values_;
    };
    const ArraySize size = query.formatted_array_size(counter, kValueFormat);
    if (size.status != pdh_status::more_data || size.buffer_size == 0) return nothing();
    // PDH's items hold 8-byte values; a buffer of whole words keeps them aligned.
    const std::uint64_t rounded = (static_cast<std::uint64_t>(size.buffer_size) + 7) / 8 * 8;
    if (rounded > std::numeric_limits<std::uint32_t>::max()) return nothing();
    if (query.formatted_array_into(counter, kValueFormat, static_cast<std::uint32_t>(rounded), raw_) !=
        pdh_status::success)
        return nothing();
    // Written in place over the previous read's values, so that a name met
    // again at the same place keeps its text.
    std::size_t n = 0;
    for (const CounterItem& item : raw_.items) {
        if (!is_valid_status(item.cstatus)) continue;
        if (n == values_.size()) {
            values_.emplace_back();
            wide_.emplace_back(1, u'\0');  // matches no name: a NUL ends them
        }
        // The name ends at its first NUL. Compared as bytes first, since
        // char16_t's own search and compare go one unit at a time.
        const std::u16string_view whole(item.name);
        const std::u16string& known = wide_[n];
        const bool same = whole.size() >= known.size() &&
                          std::memcmp(whole.data(), known.data(), known.size() * sizeof(char16_t)) == 0 &&
                          (whole.size() == known.size() || whole[known.size()] == u'\0');
        if (!same) {
            const std::u16string_view name = whole.substr(0, whole.find(u'\0'));
            values_[n].name = utf16_to_utf8_strict(name).value_or(std::string());
            wide_[n] = name;
        }
        values_[n].value = item.value;
        ++n;
    }
    values_.resize(n);
    wide_.resize(n);
    return values_;
}

std::uint64_t to_u64_saturating(double v) noexcept {
    if (std::isnan(v) || v <= 0.0) return 0;
    // 2^64 is the first double past the range.
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

}  // namespace aw::win::pdh
