// The real-time trace session through advapi32's trace functions. Windows
// calls the event-record callback without a context of ours, so the one
// callback in use is kept here (one capture at a time).
#include <windows.h>
#include <evntrace.h>
#include <evntcons.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "../src/backends.hpp"
#include "aw/win/etw.hpp"
#include "aw/win/win32/wide.hpp"
#include "guid.hpp"
#include "trace_win32.hpp"

namespace aw::win {

namespace {

// Building for any other layout stops here rather than producing a wrongly sized block.
static_assert(sizeof(EVENT_TRACE_PROPERTIES) == 120, "the properties block assumes the 64-bit layout");

// A zero-filled block of `buffer_size` bytes (at least the structure) with
// the caller's fields set; the system writes the session name behind it.
std::vector<unsigned char> properties_block(const TraceProperties& p) {
    // The allocation is at least the structure plus two zero bytes. For example, buffer_size 0
    // allocates 122 bytes. Wnode.BufferSize still receives the caller's value unchanged. The name
    // offset is also the caller's, so the caller decides where the system writes the session name.
    std::vector<unsigned char> block(std::max<std::size_t>(p.buffer_size, sizeof(EVENT_TRACE_PROPERTIES)) + 2, 0);
    auto* props = reinterpret_cast<EVENT_TRACE_PROPERTIES*>(block.data());
    props->Wnode.BufferSize = p.buffer_size;
    props->Wnode.ClientContext = p.client_context;
    props->Wnode.Flags = p.wnode_flags;
    props->Wnode.Guid = to_native(p.wnode_guid);
    props->LogFileMode = p.log_file_mode;
    props->FlushTimer = p.flush_timer;
    props->LoggerNameOffset = p.logger_name_offset;
    return block;
}

// A single process-wide slot: every open trace delivers through whichever callback was stored
// last.
std::atomic<EventRecordCallback> g_callback{nullptr};

// The acquire load pairs with the release store in open_trace. An event is dropped when no
// callback is set or the record is null.
void WINAPI event_record_trampoline(PEVENT_RECORD record) {
    const EventRecordCallback cb = g_callback.load(std::memory_order_acquire);
    if (cb != nullptr && record != nullptr) cb(view_of_event_record(*record));
}

class Win32Trace final : public TraceApi {
public:
    // The block lives only for this call, so anything the system writes back into it is discarded.
    // Only the session handle is returned.
    WinResult<std::uint64_t> start_trace(std::string_view name, const TraceProperties& p) override {
        auto block = properties_block(p);
        std::wstring wname = widen(name);
        TRACEHANDLE handle = 0;
        const ULONG rc = StartTraceW(&handle, wname.c_str(), reinterpret_cast<EVENT_TRACE_PROPERTIES*>(block.data()));
        if (rc != ERROR_SUCCESS) return win_fail(rc);
        return static_cast<std::uint64_t>(handle);
    }

    // An empty name passes null, so the session is identified by its handle alone. The system's
    // status is returned unchanged.
    WinCode stop_trace(std::uint64_t session, std::string_view name, const TraceProperties& p) override {
        auto block = properties_block(p);
        std::wstring wname = widen(name);
        return ControlTraceW(static_cast<TRACEHANDLE>(session), name.empty() ? nullptr : wname.c_str(),
                             reinterpret_cast<EVENT_TRACE_PROPERTIES*>(block.data()), EVENT_TRACE_CONTROL_STOP);
    }

    // `any` and `all` are the keyword masks. No timeout and no filter parameters are passed.
    WinCode enable_provider(std::uint64_t session, const Guid& provider, std::uint8_t level, std::uint64_t any,
                            std::uint64_t all) override {
        const GUID g = to_native(provider);
        return EnableTraceEx2(static_cast<TRACEHANDLE>(session), &g, EVENT_CONTROL_CODE_ENABLE_PROVIDER, level, any,
                              all, 0, nullptr);
    }

    // The callback is stored before OpenTraceW, so events that ProcessTrace delivers later find
    // it. The handle is returned as the system gave it.
    std::uint64_t open_trace(std::string_view name, EventRecordCallback callback) override {
        std::wstring wname = widen(name);
        EVENT_TRACE_LOGFILEW logfile;
        std::memset(&logfile, 0, sizeof logfile);
        logfile.LoggerName = wname.data();
        logfile.ProcessTraceMode = PROCESS_TRACE_MODE_REAL_TIME | PROCESS_TRACE_MODE_EVENT_RECORD;
        logfile.EventRecordCallback = &event_record_trampoline;
        g_callback.store(callback, std::memory_order_release);
        const TRACEHANDLE h = OpenTraceW(&logfile);
        return static_cast<std::uint64_t>(h);
    }

    // Blocks while events are handed to the trampoline, returning when the session's stream ends
    // or is closed.
    WinCode process_trace(std::uint64_t consumer) override {
        TRACEHANDLE h = static_cast<TRACEHANDLE>(consumer);
        return ProcessTrace(&h, 1, nullptr, nullptr);
    }

    WinCode close_trace(std::uint64_t consumer) override { return CloseTrace(static_cast<TRACEHANDLE>(consumer)); }
};

}  // namespace

// user_data points into the record's own memory and is not copied.
EventRecordView view_of_event_record(const EVENT_RECORD& r) {
    EventRecordView v;
    v.provider = from_native(r.EventHeader.ProviderId);
    v.event_id = r.EventHeader.EventDescriptor.Id;
    v.flags = r.EventHeader.Flags;
    v.timestamp = r.EventHeader.TimeStamp.QuadPart;
    v.pid = r.EventHeader.ProcessId;
    v.user_data = static_cast<const std::uint8_t*>(r.UserData);
    v.user_data_length = r.UserDataLength;
    return v;
}

}  // namespace aw::win

namespace aw::win::detail {

// Each call builds a new instance. The callback slot is shared across all instances.
std::shared_ptr<TraceApi> make_win32_trace() { return std::make_shared<Win32Trace>(); }

}  // namespace aw::win::detail
