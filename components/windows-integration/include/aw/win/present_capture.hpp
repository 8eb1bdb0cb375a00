#pragma once
// The capture of a game session's presentation events: a real-time trace
// session "Ardentwave-Present" on the DXGI and Direct3D 9 providers, whose
// consumer thread "aw-etw" keeps the present events in one process-wide
// buffer that the session's sampler drains every tick.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "aw/common/error.hpp"
#include "aw/win/etw.hpp"

namespace aw::win {

inline constexpr std::string_view kPresentSessionName = "Ardentwave-Present";
inline constexpr Guid kDxgiProvider{0xCA11C036, 0x0102, 0x4A2D, {0xA6, 0xAD, 0xF0, 0x3C, 0xFE, 0xD5, 0xD3, 0xC9}};
inline constexpr Guid kD3d9Provider{0x783ACA0A, 0x790E, 0x4D7F, {0x84, 0x51, 0xAA, 0x85, 0x05, 0x11, 0xC6, 0xB9}};
inline constexpr std::size_t kPresentBufferLimit = 200000;

inline constexpr std::string_view kCaptureNeedsAdmin = "Medir FPS exige executar o Ardentwave como administrador.";

struct PresentEvent {
    std::uint64_t object = 0;    // the swap chain's address in the presenting process
    std::int64_t timestamp = 0;  // 100-ns units
    std::uint32_t pid = 0;
    friend bool operator==(const PresentEvent&, const PresentEvent&) = default;
};

// Arrival order, at most kPresentBufferLimit events; further ones are dropped
// until the sampler takes the list.
class PresentBuffer {
public:
    void append(const PresentEvent& e);
    // The whole list, leaving an empty one.
    std::vector<PresentEvent> take();
    void clear();
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::vector<PresentEvent> events_;
};

// The one buffer of the process.
PresentBuffer& present_buffer();

// The properties block of the start, the stop and the stale-session stop.
TraceProperties present_trace_properties();

// The kept event of a record: DXGI ids 42 and 55, D3D9 id 1; none otherwise.
std::optional<PresentEvent> decode_present_event(const EventRecordView& record);
// The consumer's callback: decodes and appends to present_buffer().
void on_present_event(const EventRecordView& record);

// The handles of a running capture; stop it with stop_present_capture.
struct EtwCapture {
    std::shared_ptr<TraceApi> api;
    std::uint64_t session = 0;
    std::uint64_t consumer = 0;
    std::jthread thread;  // "aw-etw"

    EtwCapture() = default;
    EtwCapture(EtwCapture&&) noexcept = default;
    EtwCapture& operator=(EtwCapture&&) noexcept = default;
    // A capture dropped without a stop is stopped here, so that no consumer
    // thread outlives its owner.
    ~EtwCapture();
};

// Starts the trace session (stopping a stale one of the same name once),
// enables both providers, opens the consumer and starts "aw-etw". The Win
// error texts: kCaptureNeedsAdmin for code 5, "StartTrace falhou: código {}",
// "OpenTrace falhou", or the system's text when the thread cannot start.
Result<EtwCapture> start_present_capture(std::shared_ptr<TraceApi> api);

// Stops the session, closes the consumer, joins "aw-etw" and clears the buffer.
void stop_present_capture(EtwCapture capture);

}  // namespace aw::win
