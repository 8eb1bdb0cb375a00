/*
 * Tests is_real_window, the FILETIME and Unix time conversions, and real_windows_of, which picks
 * one process's real windows from a window list. win() builds a WindowInfo for pid 100 whose title
 * has the given length. WindowsOnly is a ProcessApi that serves a fixed window list and gives
 * empty or failing answers everywhere else.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "aw/win/processes.hpp"

namespace aw::win {
namespace {

struct WindowCase {
    const char* label;
    WindowInfo window;
    bool real;
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.label; }

// title and title_length always agree, so a single number varies both.
WindowInfo win(bool visible, std::uint32_t title, bool owned, std::optional<bool> cloaked) {
    WindowInfo w;
    w.id = 1;
    w.pid = 100;
    w.visible = visible;
    w.title_length = title;
    w.title = std::string(title, 'x');
    w.owned = owned;
    w.cloaked = cloaked;
    return w;
}

class RealWindow : public ::testing::TestWithParam<WindowCase> {};

// A window counts only when it is visible, has a title of at least one character, is unowned and
// is not cloaked. A failed cloak query (none) counts as not cloaked.
TEST_P(RealWindow, VisibleTitledUnownedNotCloaked) { EXPECT_EQ(is_real_window(GetParam().window), GetParam().real); }

INSTANTIATE_TEST_SUITE_P(
    Table, RealWindow,
    ::testing::Values(WindowCase{"app_window", win(true, 7, false, false), true},
                      WindowCase{"dwm_query_failed_counts_as_not_cloaked", win(true, 7, false, std::nullopt), true},
                      WindowCase{"one_character_title", win(true, 1, false, false), true},
                      WindowCase{"hidden", win(false, 7, false, false), false},
                      WindowCase{"untitled", win(true, 0, false, false), false},
                      WindowCase{"owned_dialog", win(true, 7, true, false), false},
                      WindowCase{"cloaked_store_app", win(true, 7, false, true), false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FileTime, UnixSecondsRoundTrip) {
    EXPECT_EQ(filetime_to_unix_seconds(kFiletimeUnixEpoch), 0u);
    // Times before the epoch clamp to 0 seconds.
    EXPECT_EQ(filetime_to_unix_seconds(0), 0u);  // before 1970
    // Negative milliseconds clamp to the epoch itself.
    EXPECT_EQ(unix_ms_to_filetime(-5), kFiletimeUnixEpoch);
    // 2024-11-05 12:00:00.999 UTC keeps its whole second.
    EXPECT_EQ(filetime_to_unix_seconds(unix_ms_to_filetime(1730808000999)), 1730808000u);
}

class WindowsOnly final : public ProcessApi {
public:
    WindowList list;
    std::vector<ProcessRecord> snapshot(const SnapshotOptions&) override { return {}; }
    std::optional<ProcessRecord> query(std::uint32_t, const SnapshotOptions&) override { return std::nullopt; }
    WinResult<std::unique_ptr<ProcessHandle>> open(std::uint32_t, std::uint32_t) override {
        return win_fail(codes::invalid_parameter);
    }
    WinResult<std::uint32_t> session_id(std::uint32_t) override { return win_fail(codes::invalid_parameter); }
    // The only method that returns data the tests use.
    WindowList top_level_windows() override { return list; }
    WinResult<void> post_close(std::uint64_t) override { return {}; }
    std::uint32_t current_pid() override { return 1; }
    std::optional<SystemTimes> system_times() override { return std::nullopt; }
};

TEST(RealWindowsOf, OnlyTheProcessRealWindowsInOrder) {
    WindowsOnly api;
    auto a = win(true, 5, false, false);
    a.id = 10;
    auto ime = win(false, 11, false, std::nullopt);  // the hidden IME window every GUI thread has
    ime.id = 11;
    auto other = win(true, 5, false, false);
    other.id = 12;
    other.pid = 200;
    auto b = win(true, 3, false, std::nullopt);
    b.id = 13;
    api.list.windows = {a, ime, other, b};
    api.list.complete = false;  // what was seen before a failure still counts
    // Window 11 (hidden) and window 12 (pid 200) are dropped, and 10 and 13 keep their list order.
    const auto got = real_windows_of(api, 100);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, 10u);
    EXPECT_EQ(got[1].id, 13u);
}

}  // namespace
}  // namespace aw::win
