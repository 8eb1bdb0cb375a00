#pragma once
// Reading performance counters the monitor's way: counters added by English
// path (a missing one is simply absent), one value read as a real with no cap
// at 100, and every valid instance of a wildcard counter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aw/win/counters.hpp"

namespace aw::win::pdh {

// PDH_FMT_DOUBLE | PDH_FMT_NOCAP100: percentages above 100 and large rates
// come back unchanged.
inline constexpr std::uint32_t kValueFormat = pdh_format::double_ | pdh_format::nocap100;

// A value counts only with PDH_CSTATUS_VALID_DATA or PDH_CSTATUS_NEW_DATA.
constexpr bool is_valid_status(PdhStatus cstatus) noexcept {
    return cstatus == pdh_status::valid_data || cstatus == pdh_status::new_data;
}

struct InstanceValue {
    std::string name;
    double value = 0.0;
    friend bool operator==(const InstanceValue&, const InstanceValue&) = default;
};

// Adds the counter; on failure logs the debug event "contador PDH
// indisponível" (target aw_win::pdh, field `path`) and gives none.
std::optional<CounterHandle> add_counter(CounterQuery& query, std::string_view path);

// The counter's current value; none when the counter is absent, the read
// fails or the value's status is not valid.
std::optional<double> counter_value(CounterQuery& query, std::optional<CounterHandle> counter);

// Every instance with a valid status, in the order PDH gives them (duplicate
// names kept). Never fails: any failure gives an empty list.
std::vector<InstanceValue> counter_array(CounterQuery& query, CounterHandle counter);

// The same, for a counter read again and again: the list, the items and their
// names keep their storage from one read to the next, and a name already met
// at its place is not converted again. One reader per counter and thread.
class ArrayReader {
public:
    const std::vector<InstanceValue>& read(CounterQuery& query, CounterHandle counter);

private:
    ArrayRead raw_;
    std::vector<std::u16string> wide_;  // by place in values_: the name each text was made from
    std::vector<InstanceValue> values_;
};

// A real as unsigned 64-bit: truncated; negative and NaN give 0, values past
// the range the largest value.
std::uint64_t to_u64_saturating(double v) noexcept;

}  // namespace aw::win::pdh
