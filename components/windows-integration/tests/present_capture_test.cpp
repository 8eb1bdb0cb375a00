/*
 * Tests starting, running and stopping the present-event capture against FakeTrace, a scripted
 * TraceApi that logs every call as text. A start is expected to start a named session, enable the
 * DXGI and D3D9 providers, open a consumer and call process_trace. In the fake, process_trace
 * delivers the fed records and then blocks until both stop_trace and close_trace have run, so it
 * must run on a thread other than the test's. Tests compare the call log, the property blocks, the
 * error text and the process-wide present_buffer, which every test shares and so must clear or
 * drain.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "aw/win/present_capture.hpp"

namespace aw::win {
namespace {

// A trace API whose answers a test scripts: each StartTraceW takes the next
// code (0: success), the consumer delivers the fed records and then waits
// until the session is stopped and the consumer closed.
class FakeTrace final : public TraceApi {
public:
    // One code per start_trace call, in order. Once the queue is empty, every start succeeds and
    // returns session 0x5E.
    std::deque<WinCode> start_codes;
    WinCode enable_code = 0;
    // close_trace logs the handle in decimal, so 0xC0 shows as close 192.
    std::uint64_t consumer_handle = 0xC0;
    // Delivered in order, at the start of process_trace, to the callback given to open_trace.
    std::vector<EventRecordView> feed;
    std::vector<std::string> calls;
    // Every block passed to start_trace and stop_trace, in call order.
    std::vector<TraceProperties> properties;

    WinResult<std::uint64_t> start_trace(std::string_view name, const TraceProperties& p) override {
        std::lock_guard lock(m_);
        calls.push_back("start " + std::string(name));
        properties.push_back(p);
        const WinCode code = start_codes.empty() ? 0 : start_codes.front();
        if (!start_codes.empty()) start_codes.pop_front();
        if (code != 0) return win_fail(code);
        // 0x5E is 94, the session number that appears in kDxgi, kD3d9 and the stop entries.
        return std::uint64_t{0x5E};
    }
    WinCode stop_trace(std::uint64_t session, std::string_view name, const TraceProperties& p) override {
        std::lock_guard lock(m_);
        // The log keeps the name exactly as passed, so a stop by handle with an empty name shows
        // as stop 94 followed by a blank.
        calls.push_back("stop " + std::to_string(session) + " " + std::string(name));
        properties.push_back(p);
        stopped_ = true;
        cv_.notify_all();
        return 0;
    }
    WinCode enable_provider(std::uint64_t session, const Guid& provider, std::uint8_t level, std::uint64_t any,
                            std::uint64_t all) override {
        std::lock_guard lock(m_);
        calls.push_back(fmt_enable(session, provider, level, any, all));
        return enable_code;
    }
    std::uint64_t open_trace(std::string_view name, EventRecordCallback cb) override {
        std::lock_guard lock(m_);
        calls.push_back("open " + std::string(name));
        callback_ = cb;
        return consumer_handle;
    }
    WinCode process_trace(std::uint64_t) override {
        // Records are fed outside the lock. The wait then needs both flags, so process returned is
        // always logged after both stop and close.
        for (const auto& r : feed) callback_(r);
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return stopped_ && closed_; });
        calls.push_back("process returned");
        return 0;
    }
    WinCode close_trace(std::uint64_t consumer) override {
        std::lock_guard lock(m_);
        calls.push_back("close " + std::to_string(consumer));
        closed_ = true;
        cv_.notify_all();
        return 0;
    }

private:
    static std::string fmt_enable(std::uint64_t s, const Guid& g, std::uint8_t level, std::uint64_t any,
                                  std::uint64_t all) {
        // An any mask with all bits set prints as all, which keeps the expected strings short.
        return "enable " + std::to_string(s) + " " + guid_text(g) + " " + std::to_string(level) + " " +
               (any == ~0ULL ? "all" : std::to_string(any)) + " " + std::to_string(all);
    }
    // Guards calls, properties and both flags; cv_ wakes process_trace when a flag changes.
    std::mutex m_;
    std::condition_variable cv_;
    bool stopped_ = false;
    bool closed_ = false;
    EventRecordCallback callback_ = nullptr;
};

// The two provider enables a start must make, in this order, on session 94 with level 4, every any
// bit set and all set to 0.
const std::string kDxgi = "enable 94 CA11C036-0102-4A2D-A6AD-F03CFED5D3C9 4 all 0";
const std::string kD3d9 = "enable 94 783ACA0A-790E-4D7F-8451-AA850511C6B9 4 all 0";

struct StartCase {
    const char* name;
    std::vector<WinCode> codes;
    std::uint64_t consumer;
    // Expected display text of the start error.
    std::string error;  // empty: the capture runs
    std::vector<std::string> calls;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class CaptureStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(CaptureStart, AnswersEachStartCodeAsTheSystemMeansIt) {
    const auto& c = GetParam();
    auto api = std::make_shared<FakeTrace>();
    api->start_codes.assign(c.codes.begin(), c.codes.end());
    api->consumer_handle = c.consumer;
    // present_buffer is process-wide, so this leftover shows that a successful start empties it.
    present_buffer().append({1, 2, 3});  // a leftover the start clears
    auto capture = start_present_capture(api);
    if (c.error.empty()) {
        ASSERT_TRUE(capture.has_value()) << capture.error().display();
        EXPECT_EQ(present_buffer().size(), 0u);
        stop_present_capture(std::move(*capture));
    } else {
        ASSERT_FALSE(capture.has_value());
        EXPECT_EQ(capture.error().display(), c.error);
    }
    EXPECT_EQ(api->calls, c.calls);
    // Every start and stop gets the same zero-filled block.
    for (const auto& p : api->properties) EXPECT_EQ(p, (TraceProperties{158, 1, 0x00020000, {}, 0x100, 1, 120}));
}

const std::string kStart = "start Ardentwave-Present";
// A stop by name with handle 0, made when a start fails first and when the consumer cannot be
// opened.
const std::string kStopStale = "stop 0 Ardentwave-Present";

// After a first failing start (183), the session is stopped by name and the start is tried once
// more; a second failure is reported without another stop. Code 5 gives the administrator message
// and any other code gives StartTrace falhou with the code. A consumer handle of all ones fails
// the start after a stop by name.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptureStart,
    ::testing::Values(
        StartCase{"Started", {0}, 0xC0, "",
                  {kStart, kDxgi, kD3d9, "open Ardentwave-Present", "stop 94 ", "close 192", "process returned"}},
        StartCase{"StaleSessionStoppedThenStarted", {183, 0}, 0xC0, "",
                  {kStart, kStopStale, kStart, kDxgi, kD3d9, "open Ardentwave-Present", "stop 94 ", "close 192",
                   "process returned"}},
        StartCase{"StaleSessionThenAccessDenied", {183, 5}, 0xC0,
                  "Medir FPS exige executar o Ardentwave como administrador.", {kStart, kStopStale, kStart}},
        StartCase{"AccessDenied", {5}, 0xC0, "Medir FPS exige executar o Ardentwave como administrador.", {kStart}},
        StartCase{"OtherCode", {87}, 0xC0, "StartTrace falhou: código 87", {kStart}},
        StartCase{"InvalidConsumerHandle", {0}, ~0ULL, "OpenTrace falhou",
                  {kStart, kDxgi, kD3d9, "open Ardentwave-Present", kStopStale}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureStartProviders, AProviderThatCannotBeEnabledLeavesTheCaptureRunning) {
    auto api = std::make_shared<FakeTrace>();
    // A failing enable_provider is not fatal, and the capture still starts.
    api->enable_code = 5;
    auto capture = start_present_capture(api);
    ASSERT_TRUE(capture.has_value());
    stop_present_capture(std::move(*capture));
}

TEST(CaptureConsumer, KeepsTheDeliveredPresentsUntilTheStop) {
    auto api = std::make_shared<FakeTrace>();
    // Read as a little-endian 64-bit value, these bytes give 0x8070605040302010, the object
    // expected below.
    static const std::uint8_t data[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    EventRecordView r;
    r.provider = kDxgiProvider;
    r.event_id = 42;
    r.timestamp = 1000;
    r.pid = 9;
    r.user_data = data;
    r.user_data_length = 8;
    api->feed = {r, r};
    api->feed[1].event_id = 43;  // not a present
    auto capture = start_present_capture(api);
    ASSERT_TRUE(capture.has_value());
    // Records arrive on the consumer thread, so the test polls up to 200 times at 5 ms (one
    // second) for the first one.
    for (int i = 0; i < 200 && present_buffer().size() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Only the record with id 42 is kept, and take both returns the events and empties the buffer.
    EXPECT_EQ(present_buffer().take(), (std::vector<PresentEvent>{{0x8070605040302010ULL, 1000, 9}}));
    stop_present_capture(std::move(*capture));
    // Stopping the capture leaves the buffer empty.
    EXPECT_EQ(present_buffer().size(), 0u);
}

struct DecodeCase {
    const char* name;
    Guid provider;
    std::uint16_t id;
    std::uint16_t flags;
    std::uint16_t length;  // of the user data 01 02 03 04 05 06 07 08
    bool null_data;
    // 0 means the event is kept but no pointer could be read.
    std::optional<std::uint64_t> object;  // none: not kept
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class PresentDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PresentDecode, KeepsPresentsAndReadsTheFirstPointer) {
    const auto& c = GetParam();
    static const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EventRecordView r;
    r.provider = c.provider;
    r.event_id = c.id;
    r.flags = c.flags;
    // The timestamp -5 and pid 77 must be copied through unchanged.
    r.timestamp = -5;
    r.pid = 77;
    r.user_data = c.null_data ? nullptr : data;
    r.user_data_length = c.length;
    const auto e = decode_present_event(r);
    ASSERT_EQ(e.has_value(), c.object.has_value());
    if (!e) return;
    EXPECT_EQ(*e, (PresentEvent{*c.object, -5, 77}));
}

// For DXGI, ids 42 and 55 are presents; for D3D9, id 1 is. The first pointer is read as 8 bytes,
// or as 4 bytes when the 32-bit header flag is set, giving 0x04030201. Too little or no user data
// still keeps the event, with object 0.
INSTANTIATE_TEST_SUITE_P(
    Table, PresentDecode,
    ::testing::Values(DecodeCase{"Dxgi42", kDxgiProvider, 42, 0, 8, false, 0x0807060504030201ULL},
                      DecodeCase{"Dxgi55", kDxgiProvider, 55, 0, 8, false, 0x0807060504030201ULL},
                      DecodeCase{"Dxgi43IsNotAPresent", kDxgiProvider, 43, 0, 8, false, std::nullopt},
                      DecodeCase{"D3d9From32BitProcess", kD3d9Provider, 1, kEventHeaderFlag32BitHeader, 8, false,
                                 0x04030201ULL},
                      DecodeCase{"D3d9Id42IsNotAPresent", kD3d9Provider, 42, 0, 8, false, std::nullopt},
                      DecodeCase{"ShortUserData", kDxgiProvider, 42, 0, 2, false, 0},
                      DecodeCase{"FourBytesFrom64BitProcess", kDxgiProvider, 42, 0, 4, false, 0},
                      DecodeCase{"NoUserData", kDxgiProvider, 42, 0, 8, true, 0},
                      DecodeCase{"OtherProvider", Guid{1, 2, 3, {}}, 42, 0, 8, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PresentBufferLimit, DropsPastTheLimitUntilTheBufferIsTaken) {
    present_buffer().clear();
    // Appends one event past kPresentBufferLimit. The extra event is dropped, so the last kept
    // timestamp is limit - 1, and after take an append is accepted again.
    for (std::size_t i = 0; i <= kPresentBufferLimit; ++i)
        present_buffer().append({0, static_cast<std::int64_t>(i), 1});
    EXPECT_EQ(present_buffer().size(), kPresentBufferLimit);
    const auto taken = present_buffer().take();
    EXPECT_EQ(taken.back().timestamp, static_cast<std::int64_t>(kPresentBufferLimit - 1));
    present_buffer().append({0, 9, 1});
    EXPECT_EQ(present_buffer().size(), 1u);
    present_buffer().clear();
}

}  // namespace
}  // namespace aw::win
