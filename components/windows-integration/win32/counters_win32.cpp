// Performance counters through PDH.
#include <windows.h>

#include <pdh.h>
#include <pdhmsg.h>

#include <cwchar>
#include <vector>

#include "../src/backends.hpp"
#include "aw/win/counters.hpp"
#include "aw/win/win32/wide.hpp"
#include "aw/win/win32/wine.hpp"

namespace aw::win {

namespace {

// Picks the union member that matches the format flags: double first, then 64-bit, otherwise
// 32-bit long. A format with several flags reads the double.
double value_of(const PDH_FMT_COUNTERVALUE& v, std::uint32_t format) {
    if ((format & PDH_FMT_DOUBLE) != 0) return v.doubleValue;
    if ((format & PDH_FMT_LARGE) != 0) return static_cast<double>(v.largeValue);
    return static_cast<double>(v.longValue);
}

// CounterHandle carries the PDH counter handle as an integer, and this turns it back into one.
PDH_HCOUNTER counter_of(CounterHandle c) { return reinterpret_cast<PDH_HCOUNTER>(c.value); }

class Win32Query final : public CounterQuery {
public:
    explicit Win32Query(PDH_HQUERY q) : q_(q) {}
    // PdhCloseQuery also removes every counter added to the query, so its CounterHandles must not
    // be used after this object is gone.
    ~Win32Query() override { PdhCloseQuery(q_); }
    Win32Query(const Win32Query&) = delete;
    Win32Query& operator=(const Win32Query&) = delete;

    // English counter paths name a counter the same way on any display language.
    std::expected<CounterHandle, PdhStatus> add_english_counter(std::string_view path) override {
        PDH_HCOUNTER c = nullptr;
        const PDH_STATUS s = PdhAddEnglishCounterW(q_, widen(path).c_str(), 0, &c);
        if (s != ERROR_SUCCESS) return std::unexpected(static_cast<PdhStatus>(s));
        return CounterHandle{reinterpret_cast<std::uintptr_t>(c)};
    }

    // A rate counter has a valid formatted value only after two collects; the caller is
    // responsible for that order.
    PdhStatus collect() override { return static_cast<PdhStatus>(PdhCollectQueryData(q_)); }

    FormattedValue formatted_value(CounterHandle counter, std::uint32_t format) override {
        PDH_FMT_COUNTERVALUE v{};
        const PDH_STATUS s = PdhGetFormattedCounterValue(counter_of(counter), format, nullptr, &v);
        // Passes on both the call's status and the value's own CStatus. The value is read even
        // when the call failed, and then comes from the zeroed v.
        return FormattedValue{static_cast<PdhStatus>(s), static_cast<PdhStatus>(v.CStatus), value_of(v, format)};
    }

    // Wine's PdhGetFormattedCounterArrayW is exported but unimplemented:
    // calling it ends the process. Under Wine the array read is refused.
    ArraySize formatted_array_size(CounterHandle counter, std::uint32_t format) override {
        if (running_under_wine()) return ArraySize{pdh_status::not_implemented, 0, 0};
        DWORD size = 0, count = 0;
        // With a null buffer and zero size, PDH reports the bytes needed and the item count,
        // normally with a more-data status, which the caller uses to size formatted_array.
        const PDH_STATUS s = PdhGetFormattedCounterArrayW(counter_of(counter), format, &size, &count, nullptr);
        return ArraySize{static_cast<PdhStatus>(s), size, count};
    }

    ArrayRead formatted_array(CounterHandle counter, std::uint32_t format, std::uint32_t buffer_size) override {
        ArrayRead out;
        formatted_array_into(counter, format, buffer_size, out);
        return out;
    }

    PdhStatus formatted_array_into(CounterHandle counter, std::uint32_t format, std::uint32_t buffer_size,
                                   ArrayRead& out) override {
        // Set first so that the Wine path returns not_implemented.
        out.status = pdh_status::not_implemented;
        if (running_under_wine()) {
            out.items.clear();
            return out.status;
        }
        // Whole 8-byte words: the items hold doubles and pointers. Kept from
        // one read to the next, as the items' names are: the monitor reads
        // the same arrays every second.
        buffer_.assign((static_cast<std::size_t>(buffer_size) + 7) / 8, 0);
        // size tells PDH how many bytes it may write, and the buffer rounded up to words is at
        // least that large; for example, 20 bytes become three words, or 24 bytes.
        DWORD size = buffer_size, count = 0;
        auto* items = reinterpret_cast<PDH_FMT_COUNTERVALUE_ITEM_W*>(buffer_.data());
        const PDH_STATUS s = PdhGetFormattedCounterArrayW(counter_of(counter), format, &size, &count,
                                                          buffer_size == 0 ? nullptr : items);
        out.status = static_cast<PdhStatus>(s);
        if (s != ERROR_SUCCESS) {
            out.items.clear();
            return out.status;
        }
        // Resizing keeps the existing CounterItem strings, so assign reuses their storage from the
        // previous second's read.
        out.items.resize(count);
        for (DWORD i = 0; i < count; ++i) {
            const PDH_FMT_COUNTERVALUE_ITEM_W& item = items[i];
            CounterItem& ci = out.items[i];
            // Item names point into buffer_, so they are copied here before the next read
            // overwrites them. The char16_t cast relies on wchar_t being 16 bits on Windows.
            if (item.szName != nullptr)
                ci.name.assign(reinterpret_cast<const char16_t*>(item.szName), std::wcslen(item.szName));
            else
                ci.name.clear();
            ci.cstatus = static_cast<PdhStatus>(item.FmtValue.CStatus);
            ci.value = value_of(item.FmtValue, format);
        }
        return out.status;
    }

private:
    PDH_HQUERY q_;
    std::vector<std::uint64_t> buffer_;
};

class Win32Counters final : public CounterApi {
public:
    std::expected<std::unique_ptr<CounterQuery>, PdhStatus> open_query() override {
        PDH_HQUERY q = nullptr;
        const PDH_STATUS s = PdhOpenQueryW(nullptr, 0, &q);
        if (s != ERROR_SUCCESS) return std::unexpected(static_cast<PdhStatus>(s));
        // The returned pointer owns the query, and its destructor closes it.
        return std::unique_ptr<CounterQuery>(std::make_unique<Win32Query>(q));
    }
};

}  // namespace

// Win32Counters holds no state, so every query it opens is independent of the others.
std::shared_ptr<CounterApi> detail::make_win32_counters() { return std::make_shared<Win32Counters>(); }

}  // namespace aw::win
