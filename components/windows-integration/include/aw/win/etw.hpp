#pragma once
// Event Tracing for Windows, as far as a real-time trace session needs it:
// the six calls (StartTraceW, ControlTraceW to stop, EnableTraceEx2,
// OpenTraceW, ProcessTrace, CloseTrace) behind one small interface, so that
// the capture above it runs over the system, the simulated machine or a test
// double that scripts each call's answer and feeds event records.

#include <cstdint>
#include <string_view>

#include "aw/win/power.hpp"
#include "aw/win/win_error.hpp"

namespace aw::win {

inline constexpr WinCode kErrorAlreadyExists = 183;  // ERROR_ALREADY_EXISTS
// OpenTraceW's INVALID_PROCESSTRACE_HANDLE on 64-bit Windows.
inline constexpr std::uint64_t kInvalidTraceHandle = ~0ULL;
inline constexpr std::uint16_t kEventHeaderFlag32BitHeader = 0x0020;
inline constexpr std::uint32_t kWnodeFlagTracedGuid = 0x00020000;
inline constexpr std::uint32_t kEventTraceRealTimeMode = 0x00000100;
inline constexpr std::uint8_t kTraceLevelInformation = 4;

// The fields of EVENT_TRACE_PROPERTIES that a caller sets; the backend
// builds the zero-filled block of `buffer_size` bytes from them, with the
// session name's room behind the structure.
struct TraceProperties {
    std::uint32_t buffer_size = 0;     // Wnode.BufferSize
    std::uint32_t client_context = 0;  // Wnode.ClientContext
    std::uint32_t wnode_flags = 0;     // Wnode.Flags
    Guid wnode_guid{};                 // Wnode.Guid
    std::uint32_t log_file_mode = 0;   // LogFileMode
    std::uint32_t flush_timer = 0;     // FlushTimer, seconds
    std::uint32_t logger_name_offset = 0;

    friend bool operator==(const TraceProperties&, const TraceProperties&) = default;
};

// What the consumer delivers of one EVENT_RECORD.
struct EventRecordView {
    Guid provider{};
    std::uint16_t event_id = 0;
    std::uint16_t flags = 0;  // EventHeader.Flags
    std::int64_t timestamp = 0;
    std::uint32_t pid = 0;
    const std::uint8_t* user_data = nullptr;
    std::uint16_t user_data_length = 0;
};

// The event-record callback: a plain function, since Windows calls it
// without a context of ours.
using EventRecordCallback = void (*)(const EventRecordView&);

class TraceApi {
public:
    virtual ~TraceApi() = default;

    // StartTraceW: the session handle, or the call's non-zero answer.
    virtual WinResult<std::uint64_t> start_trace(std::string_view name, const TraceProperties& properties) = 0;
    // ControlTraceW(EVENT_TRACE_CONTROL_STOP) by handle (0: none) or by
    // name (empty: none); its answer.
    virtual WinCode stop_trace(std::uint64_t session, std::string_view name, const TraceProperties& properties) = 0;
    // EnableTraceEx2(EVENT_CONTROL_CODE_ENABLE_PROVIDER, timeout 0, no parameters).
    virtual WinCode enable_provider(std::uint64_t session, const Guid& provider, std::uint8_t level,
                                    std::uint64_t match_any, std::uint64_t match_all) = 0;
    // OpenTraceW on the real-time session `name` with event records: the
    // consumer handle, or kInvalidTraceHandle.
    virtual std::uint64_t open_trace(std::string_view name, EventRecordCallback callback) = 0;
    // ProcessTrace on one consumer handle, no time bounds; returns once the
    // session is stopped and the consumer closed.
    virtual WinCode process_trace(std::uint64_t consumer) = 0;
    virtual WinCode close_trace(std::uint64_t consumer) = 0;
};

}  // namespace aw::win
