#include "aw/win/present_capture.hpp"

#include <fmt/format.h>

#include <cstring>
#include <system_error>
#include <utility>

#include "aw/common/log.hpp"
#include "aw/common/thread_name.hpp"
#include "aw/common/tick_guard.hpp"

namespace aw::win {

namespace {

constexpr std::string_view kLogTarget = "aw_win::etw";

void stop_stale_trace_session(TraceApi& api) {
    (void)api.stop_trace(0, kPresentSessionName, present_trace_properties());
}

// The guard of the callbacks that the consumer thread runs, in that thread's
// own frame. Only a pointer to it is thread-local: the Windows build keeps
// thread-local objects in emulated TLS, whose block an ending thread frees
// before it destroys them, so a thread-local guard would free its map
// through freed memory.
thread_local TickGuard* t_consumer_guard = nullptr;

void trace_consumer_main(std::shared_ptr<TraceApi> api, std::uint64_t consumer) {
    set_thread_name("aw-etw");
    TickGuard guard(kLogTarget, "aw-etw");
    struct Current {
        explicit Current(TickGuard& g) { t_consumer_guard = &g; }
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;
        ~Current() { t_consumer_guard = nullptr; }
    } current(guard);
    (void)api->process_trace(consumer);
}

}  // namespace

void PresentBuffer::append(const PresentEvent& e) {
    std::lock_guard lock(mutex_);
    if (events_.size() >= kPresentBufferLimit) return;
    events_.push_back(e);
}

std::vector<PresentEvent> PresentBuffer::take() {
    std::vector<PresentEvent> out;
    {
        std::lock_guard lock(mutex_);
        out.swap(events_);
    }
    return out;
}

void PresentBuffer::clear() {
    std::vector<PresentEvent> gone;
    std::lock_guard lock(mutex_);
    gone.swap(events_);
}

std::size_t PresentBuffer::size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
}

PresentBuffer& present_buffer() {
    static PresentBuffer buffer;
    return buffer;
}

TraceProperties present_trace_properties() {
    TraceProperties p;
    // The 120-byte structure, then the name and its terminating zero in UTF-16.
    p.buffer_size = 120 + static_cast<std::uint32_t>((kPresentSessionName.size() + 1) * 2);
    p.client_context = 1;  // query performance counter
    p.wnode_flags = kWnodeFlagTracedGuid;
    p.log_file_mode = kEventTraceRealTimeMode;
    p.flush_timer = 1;
    p.logger_name_offset = 120;
    return p;
}

std::optional<PresentEvent> decode_present_event(const EventRecordView& r) {
    const bool dxgi = r.provider == kDxgiProvider && (r.event_id == 42 || r.event_id == 55);
    const bool d3d9 = r.provider == kD3d9Provider && r.event_id == 1;
    if (!dxgi && !d3d9) return std::nullopt;
    const std::size_t pointer = (r.flags & kEventHeaderFlag32BitHeader) != 0 ? 4 : 8;
    std::uint64_t object = 0;
    if (r.user_data != nullptr && r.user_data_length >= pointer) {
        for (std::size_t i = pointer; i-- > 0;) object = (object << 8) | r.user_data[i];
    }
    return PresentEvent{object, r.timestamp, r.pid};
}

void on_present_event(const EventRecordView& record) {
    // Called from the system's trace loop, through which nothing may unwind:
    // an event that cannot be kept is logged and dropped.
    auto keep = [&] {
        if (auto e = decode_present_event(record)) present_buffer().append(*e);
    };
    if (TickGuard* guard = t_consumer_guard) {
        (void)guard->run(keep);
        return;
    }
    // Not on a consumer thread of ours: a guard for this one call.
    TickGuard once(kLogTarget, "aw-etw");
    (void)once.run(keep);
}

EtwCapture::~EtwCapture() {
    if (api) stop_present_capture(std::move(*this));
}

Result<EtwCapture> start_present_capture(std::shared_ptr<TraceApi> api) {
    present_buffer().clear();

    auto session = api->start_trace(kPresentSessionName, present_trace_properties());
    if (!session && session.error() == kErrorAlreadyExists) {
        // A session left behind by a process that ended without stopping it.
        stop_stale_trace_session(*api);
        session = api->start_trace(kPresentSessionName, present_trace_properties());
    }
    if (!session) {
        if (session.error() == codes::access_denied) return fail(CoreError::win(std::string(kCaptureNeedsAdmin)));
        return fail(CoreError::win(fmt::format("StartTrace falhou: código {}", session.error())));
    }

    for (const Guid& provider : {kDxgiProvider, kD3d9Provider}) {
        const WinCode code = api->enable_provider(*session, provider, kTraceLevelInformation, ~0ULL, 0);
        if (code != 0)
            log::warn(kLogTarget, "provedor ETW não habilitado", {{"provider", guid_text(provider)}, {"code", code}});
    }

    const std::uint64_t consumer = api->open_trace(kPresentSessionName, &on_present_event);
    if (consumer == kInvalidTraceHandle) {
        stop_stale_trace_session(*api);
        return fail(CoreError::win("OpenTrace falhou"));
    }

    EtwCapture capture;
    try {
        capture.thread = std::jthread(trace_consumer_main, api, consumer);
    } catch (const std::system_error& e) {
        stop_stale_trace_session(*api);
        (void)api->close_trace(consumer);
        return fail(CoreError::win(e.what()));
    }
    capture.api = std::move(api);
    capture.session = *session;
    capture.consumer = consumer;
    return capture;
}

void stop_present_capture(EtwCapture capture) {
    std::shared_ptr<TraceApi> api = std::move(capture.api);
    capture.api.reset();
    if (api) {
        (void)api->stop_trace(capture.session, {}, present_trace_properties());
        (void)api->close_trace(capture.consumer);
    }
    if (capture.thread.joinable()) capture.thread.join();
    present_buffer().clear();
}

}  // namespace aw::win
