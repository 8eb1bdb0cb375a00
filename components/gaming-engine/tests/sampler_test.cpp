/*
 * Drives sampler_tick one tick at a time against the engine fixture's fake processes and store.
 * The tests check how a tick turns present events into frame times, picks the main swap chain,
 * counts ticks without the game before ending the session, changes process priorities only after a
 * restore row names each change, and adds samples to the session totals. The fixture keeps one
 * ActiveSession, SamplerConfig and absent-tick counter across calls, so consecutive tick() calls
 * in a test act as successive ticks of one session.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "aw/gaming/sampler.hpp"
#include "support/gaming_fixture.hpp"

namespace aw::gaming {
namespace {

using testing::EngineFixture;
using win::PresentEvent;

// 100-ns units of `ms` milliseconds.
std::int64_t at(double ms) { return static_cast<std::int64_t>(ms * 10000); }

class Sampler : public EngineFixture {
protected:
    ActiveSession session_;
    SamplerConfig config_;
    // Ticks in a row without the seen game; sampler_tick reads and updates it, and it carries over
    // between tick() calls.
    int absent_ = 0;

    // elapsed defaults to 2 s, the span over which fps_live is computed.
    TickResult tick(std::vector<process::ProcessEntry> procs, std::vector<PresentEvent> events = {},
                    double elapsed = 2.0) {
        TickInput in;
        in.processes = std::move(procs);
        in.events = std::move(events);
        in.elapsed_s = elapsed;
        return sampler_tick(*engine_, session_, config_, absent_, in);
    }
    void SetUp() override {
        EngineFixture::SetUp();
        // Builds the engine so engine_ is ready for tick().
        engine();
        session_.record.game = game_;
    }
};

TEST_F(Sampler, TurnsPresentTimestampsIntoFrameTimesOfTheGameOnly) {
    const auto game = entry_of(add_game_process(500));
    process::ProcessEntry other;
    other.pid = 900;
    other.name = "other.exe";
    other.exe = "C:\\Other\\other.exe";
    // Out of order on arrival; a gap over 1000 ms and a repeated timestamp
    // give no frame time, and the next one is measured from the later event.
    tick({game, other}, {{7, at(20), 500}, {7, at(0), 500}, {7, at(1100), 500}, {7, at(1100), 500},
                         {7, at(1116), 500}, {9, at(5), 900}, {9, at(30), 900}});
    // Only pid 500 is the game, so chain 9 of other.exe is ignored and a single key (500, 7) holds
    // frame times.
    ASSERT_EQ(session_.frame_times.size(), 1u);
    const auto values = session_.frame_times.at({500, 7}).values();
    // Ordered by time the game's presents are 0, 20, 1100, 1100 and 1116 ms: 20 is kept, 1080 is
    // over 1000, the repeat gives 0, and 1116 is measured from 1100 for 16; sorting makes the
    // check independent of storage order.
    std::vector<float> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<float>{16.0f, 20.0f}));
    // Five presents of the main chain over the 2 s tick: 2.5.
    EXPECT_EQ(session_.record.fps_live, 5 / 2.0);
    EXPECT_TRUE(session_.record.game_seen);
    EXPECT_EQ(session_.record.game_pid, 500u);

    // A tick without presents of the main chain: 0 fps.
    tick({game}, {});
    EXPECT_EQ(session_.record.fps_live, 0.0);
}

TEST_F(Sampler, TheMainSwapChainHasTheMostFramesAndTiesGoToTheLowerKey) {
    const auto game = entry_of(add_game_process(500));
    std::vector<PresentEvent> events;
    // Chain 0x20 appears first with 31 frames; chain 0x10 later with 41.
    for (int i = 0; i <= 31; ++i) events.push_back({0x20, at(i * 33.0), 500});
    for (int i = 0; i <= 41; ++i) events.push_back({0x10, at(1000 + i * 16.0), 500});
    tick({game}, events);
    // Chain 0x20 has 32 events and 31 frames, chain 0x10 has 42 events and 41 frames, so 0x10 wins
    // with its 16 ms spacing.
    auto stats = summarize_session(session_, {});
    ASSERT_TRUE(stats.fps.has_value());
    EXPECT_EQ(stats.fps->frames, 41u);
    EXPECT_NEAR(stats.fps->frametime_avg_ms, 16.0, 1e-6);

    // Equal counts on two chains: the lower key, whichever came first.
    ActiveSession tie;
    tie.record.game = game_;
    std::vector<PresentEvent> tied;
    for (int i = 0; i <= 30; ++i) tied.push_back({0x90, at(i * 20.0), 500});
    for (int i = 0; i <= 30; ++i) tied.push_back({0x80, at(i * 25.0), 500});
    int absent = 0;
    TickInput in;
    in.processes = {game};
    in.events = tied;
    in.elapsed_s = 2;
    sampler_tick(*engine_, tie, config_, absent, in);
    // Both chains have 31 events and 30 frames; 0x90 arrives first but 0x80 is the lower key,
    // giving its 25 ms average.
    EXPECT_EQ(tie.main_chain, (SwapChainKey{500, 0x80}));
    EXPECT_NEAR(summarize_session(tie, {}).fps->frametime_avg_ms, 25.0, 1e-6);
}

TEST_F(Sampler, EndsTheSessionOnlyAfterTwoTicksWithoutTheSeenGame) {
    const auto game = entry_of(add_game_process(500));
    // Until game_seen is set, absent ticks are not counted toward an end.
    EXPECT_EQ(tick({}), TickResult::Continue);  // never seen: runs on
    EXPECT_EQ(tick({}), TickResult::Continue);
    EXPECT_FALSE(session_.record.game_seen);
    EXPECT_EQ(tick({game}), TickResult::Continue);
    EXPECT_EQ(tick({}), TickResult::Continue);
    // A tick without the game leaves fps_live unset, unlike a tick with the game and no presents,
    // which sets 0.
    EXPECT_FALSE(session_.record.fps_live.has_value());
    EXPECT_EQ(tick({game}), TickResult::Continue);  // back: the count starts again
    EXPECT_EQ(tick({}), TickResult::Continue);
    EXPECT_EQ(tick({}), TickResult::GameGone);
}

TEST_F(Sampler, RaisesTheGameRecordsEachChangeBeforeMakingItAndReducesChosenApps) {
    add_game_process(500);
    // Already above normal, so no priority change is recorded for it.
    add_game_process(501, 1 << 20).priority = win::priority_class::above_normal;
    test_support::FakeProcess chat;
    chat.pid = 700;
    chat.name = "Chat.exe";
    chat.exe = "C:\\Apps\\chat.exe";
    processes_->add(chat);
    test_support::FakeProcess stuck = chat;
    stuck.pid = 701;
    // Makes this process's info calls fail, so its intent is written and then withdrawn.
    stuck.set_info_error = 5;
    processes_->add(stuck);

    // Each row, when written, lists the process about to change: at that
    // moment a priority it promises to undo has not been changed yet.
    std::vector<std::pair<std::string, bool>> seen;
    EngineOptions options;
    // Runs after each restore-row write and records the newest item's name and whether, at that
    // moment, the process still has its old priority or the item claims no priority change.
    options.after_pending_write = [&] {
        auto r = store_->list_pending_restores();
        ASSERT_TRUE(r && !r->empty());
        const auto& items = (*r)[0].payload["items"];
        const auto& last = items.back();
        const auto* p = processes_->running(last["pid"].get<std::uint32_t>());
        ASSERT_NE(p, nullptr);
        seen.emplace_back(last["name"].get<std::string>(),
                          !last["priority"].get<bool>() || p->priority == win::priority_class::normal);
    };
    engine(options);
    config_.priority = true;
    // Chat.exe matches the lower-case entry and is reduced under its own spelling.
    config_.reduce_set = {"chat.exe"};

    std::vector<process::ProcessEntry> procs = {entry_of(*processes_->running(500)), entry_of(*processes_->running(501)),
                                                entry_of(chat), entry_of(stuck)};
    tick(procs);
    EXPECT_EQ(processes_->running(500)->priority, win::priority_class::above_normal);
    EXPECT_EQ(processes_->running(501)->priority, win::priority_class::above_normal);
    EXPECT_EQ(processes_->running(700)->priority, win::priority_class::below_normal);
    EXPECT_TRUE(session_.record.priority_applied);
    EXPECT_EQ(session_.record.reduced_apps, std::vector<std::string>{"Chat.exe"});
    ASSERT_EQ(session_.changed.size(), 3u);
    EXPECT_EQ(session_.changed[0], (Changed{500, 1700000000, "aurora.exe", true, true, process::PriorityLevel::AboveNormal}));
    EXPECT_EQ(session_.changed[1], (Changed{501, 1700000000, "aurora.exe", false, true, std::nullopt}));
    EXPECT_EQ(session_.changed[2], (Changed{700, 1700000000, "Chat.exe", true, true, process::PriorityLevel::BelowNormal}));
    // Four intents, then the row rewritten without the process that kept its state.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"aurora.exe", true}, {"aurora.exe", true}, {"Chat.exe", true}, {"Chat.exe", true},
                        {"Chat.exe", false}}));

    // One row lists exactly the changes made: the process whose calls both
    // failed is gone from it.
    const auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, "procs");
    // The single procs row's payload equals procs_payload of the changes kept, both parsed as
    // aw::json.
    EXPECT_EQ(aw::json::parse(r[0].payload.dump()), procs_payload(session_.changed));

    // A later tick changes nothing more and writes nothing.
    seen.clear();
    // Processes already in changed are not touched again, so the hook never fires.
    tick(procs);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(session_.changed.size(), 3u);
}

TEST_F(Sampler, AChangeWhoseRowCannotBeWrittenIsNotMadeAndIsTriedAgainAtTheNextTick) {
    const auto game = entry_of(add_game_process(500));
    test_support::FakeProcess chat;
    chat.pid = 700;
    chat.name = "Chat.exe";
    chat.exe = "C:\\Apps\\chat.exe";
    processes_->add(chat);
    config_.priority = true;
    config_.reduce_set = {"chat.exe"};
    // Runs one statement on a separate connection to the engine's database file.
    auto exec = [&](const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "ardentwave.db").string().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    };

    // The first tick raises only the game, creating the row whose id must survive below.
    tick({game});
    const auto before = rows();
    ASSERT_EQ(before.size(), 1u);

    // From here no restore row can be written.
    exec("CREATE TRIGGER no_rows BEFORE INSERT ON pending_restore BEGIN SELECT RAISE(FAIL, 'disco cheio'); END");
    tick({game, entry_of(chat)});
    // With its row refused, chat keeps normal priority and its original throttling, is not listed
    // as reduced, and changed still holds only the game.
    EXPECT_EQ(processes_->running(700)->priority, win::priority_class::normal);
    EXPECT_EQ(processes_->running(700)->throttling, chat.throttling);
    EXPECT_TRUE(session_.record.reduced_apps.empty());
    EXPECT_EQ(session_.changed.size(), 1u);
    // The row that covers the game's change stays.
    const auto kept = rows();
    ASSERT_EQ(kept.size(), 1u);
    // Same id: the refused write neither replaced nor removed the game's row.
    EXPECT_EQ(kept[0].id, before[0].id);
    ASSERT_EQ(session_.record.restore_notes.size(), 1u);
    EXPECT_TRUE(session_.record.restore_notes[0].starts_with(
        "Chat.exe não foi alterado: não foi possível registrar como desfazer a mudança ("))
        << session_.record.restore_notes[0];

    exec("DROP TRIGGER no_rows");
    // With writes accepted again the next tick retries chat, and the single row now covers both
    // changes.
    tick({game, entry_of(chat)});
    EXPECT_EQ(processes_->running(700)->priority, win::priority_class::below_normal);
    EXPECT_EQ(session_.record.reduced_apps, std::vector<std::string>{"Chat.exe"});
    const auto after = rows();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(aw::json::parse(after[0].payload.dump()), procs_payload(session_.changed));
}

TEST_F(Sampler, AddsTheTickToTheTotalsOnlyWithASample) {
    auto game = entry_of(add_game_process(500));
    game.cpu = 30;
    game.gpu = 70;
    game.gpu_luid = "luid_0x00000000_0x00000001";
    TickInput in;
    in.processes = {game};
    in.elapsed_s = 2;
    // No sample on this tick: the totals stay at zero although the game entry carries cpu and gpu
    // values.
    sampler_tick(*engine_, session_, config_, absent_, in);
    EXPECT_EQ(session_.accumulators.samples, 0u);
    monitor::MetricSample s;
    s.cpu = 55;
    s.ram_avail = 4ULL << 30;
    in.sample = s;
    in.on_battery = true;
    // One sample, on battery, so every average comes from this single tick.
    sampler_tick(*engine_, session_, config_, absent_, in);
    const auto stats = summarize_session(session_, {});
    EXPECT_EQ(stats.samples, 1u);
    EXPECT_EQ(stats.cpu_avg, 55);
    EXPECT_EQ(stats.battery_samples, 1u);
    EXPECT_EQ(stats.game_cpu_avg, 30);
    EXPECT_EQ(stats.game_gpu_avg, 70);
    EXPECT_EQ(stats.ram_avail_min, 4ULL << 30);
    // The sample sets no gpu value, so gpu_avg has none; the game's gpu comes from its process
    // entry.
    EXPECT_FALSE(stats.gpu_avg.has_value());
    EXPECT_EQ(session_.adapter_ticks.at("luid_0x00000000_0x00000001"), 2u);
}

}  // namespace
}  // namespace aw::gaming
