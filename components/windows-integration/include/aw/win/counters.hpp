#pragma once
// Performance counters (PDH), in PDH's own terms: a query owns counters added
// by their English paths; collecting the query samples every counter; values
// are read formatted, one value or every instance of a wildcard counter.
// Statuses are PDH status codes (0 is success). The rules that decide which
// values count live in pdh.hpp; a backend only answers the calls.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace aw::win {

using PdhStatus = std::uint32_t;

namespace pdh_status {
inline constexpr PdhStatus success = 0;
inline constexpr PdhStatus valid_data = 0x00000000;      // PDH_CSTATUS_VALID_DATA
inline constexpr PdhStatus new_data = 0x00000001;        // PDH_CSTATUS_NEW_DATA
inline constexpr PdhStatus no_instance = 0x800007D1;     // PDH_CSTATUS_NO_INSTANCE
inline constexpr PdhStatus more_data = 0x800007D2;       // PDH_MORE_DATA
inline constexpr PdhStatus no_data = 0x800007D5;         // PDH_NO_DATA
inline constexpr PdhStatus no_object = 0xC0000BB8;       // PDH_CSTATUS_NO_OBJECT
inline constexpr PdhStatus no_counter = 0xC0000BB9;      // PDH_CSTATUS_NO_COUNTER
inline constexpr PdhStatus invalid_cdata = 0xC0000BBA;   // PDH_CSTATUS_INVALID_DATA
inline constexpr PdhStatus invalid_handle = 0xC0000BBC;  // PDH_INVALID_HANDLE
inline constexpr PdhStatus invalid_argument = 0xC0000BBD;
inline constexpr PdhStatus bad_counter_name = 0xC0000BC0;
inline constexpr PdhStatus invalid_data = 0xC0000BC6;    // PDH_INVALID_DATA
inline constexpr PdhStatus not_implemented = 0xC0000BD3; // PDH_NOT_IMPLEMENTED
}  // namespace pdh_status

namespace pdh_format {
inline constexpr std::uint32_t long_ = 0x00000100;
inline constexpr std::uint32_t double_ = 0x00000200;
inline constexpr std::uint32_t large = 0x00000400;
inline constexpr std::uint32_t nocap100 = 0x00008000;
}  // namespace pdh_format

// A counter of one query; valid while the query lives.
struct CounterHandle {
    std::uintptr_t value = 0;
    friend bool operator==(CounterHandle, CounterHandle) = default;
};

// PdhGetFormattedCounterValue: the call's status, the value's own status
// (CStatus) and the value.
struct FormattedValue {
    PdhStatus status = pdh_status::success;
    PdhStatus cstatus = pdh_status::invalid_cdata;
    double value = 0.0;
};

// The first PdhGetFormattedCounterArrayW call, made without a buffer: its
// status (PDH_MORE_DATA when there is something to read) and the buffer size
// in bytes and item count it asks for.
struct ArraySize {
    PdhStatus status = pdh_status::success;
    std::uint32_t buffer_size = 0;
    std::uint32_t item_count = 0;
};

// One PDH_FMT_COUNTERVALUE_ITEM_W, its name as the system wrote it.
struct CounterItem {
    std::u16string name;
    PdhStatus cstatus = pdh_status::valid_data;
    double value = 0.0;
};

// The second call, with a buffer of the given size: its status and the items.
struct ArrayRead {
    PdhStatus status = pdh_status::success;
    std::vector<CounterItem> items;
};

// A PDH query (PdhOpenQueryW without a log file); closed when destroyed.
class CounterQuery {
public:
    virtual ~CounterQuery() = default;
    // PdhAddEnglishCounterW with user data 0.
    virtual std::expected<CounterHandle, PdhStatus> add_english_counter(std::string_view path) = 0;
    // PdhCollectQueryData.
    virtual PdhStatus collect() = 0;
    // PdhGetFormattedCounterValue.
    virtual FormattedValue formatted_value(CounterHandle counter, std::uint32_t format) = 0;
    // PdhGetFormattedCounterArrayW, first without a buffer, then with one of
    // `buffer_size` zero-filled bytes. A backend that cannot serve arrays
    // answers the probe with a failure status.
    virtual ArraySize formatted_array_size(CounterHandle counter, std::uint32_t format) = 0;
    virtual ArrayRead formatted_array(CounterHandle counter, std::uint32_t format, std::uint32_t buffer_size) = 0;
    // The same second call into `out`, whose items and names keep their
    // storage when the caller reads the same counter again. Its status.
    virtual PdhStatus formatted_array_into(CounterHandle counter, std::uint32_t format, std::uint32_t buffer_size,
                                           ArrayRead& out) {
        out = formatted_array(counter, format, buffer_size);
        return out.status;
    }
};

class CounterApi {
public:
    virtual ~CounterApi() = default;
    // PdhOpenQueryW.
    virtual std::expected<std::unique_ptr<CounterQuery>, PdhStatus> open_query() = 0;
};

}  // namespace aw::win
