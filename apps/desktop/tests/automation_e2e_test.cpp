// The automation in the real program (its Linux test configuration) on a
// simulated machine, its clock moved forward by the test hook.
#include <regex>

#include "support/real_program.hpp"

namespace aw::app {
namespace {

namespace fs = std::filesystem;
using testing::HttpClient;
using testing::RealProgram;

class AutomationProgram : public RealProgram {
protected:
    // The data drive nearly full: the diagnostic's low-disk rule warns about it.
    void fill_data_drive() {
        const fs::path host = machine() / "host.json";
        auto doc = aw::ordered_json::parse(testing::read_file(host));
        for (auto& disk : doc["disks"])
            if (disk["mount"] == "D:\\") disk["free"] = 1'000'000'000;
        std::ofstream(host, std::ios::trunc) << doc.dump(1);
    }

    // Stored runs of `kind`, oldest first: {id, report}.
    std::vector<std::pair<std::string, aw::json>> runs(const std::string& kind) {
        std::vector<std::pair<std::string, aw::json>> out;
        sqlite3* db = nullptr;
        const std::string path = (data_dir() / "ardentwave.db").string();
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT id, report_json FROM runs WHERE kind = ?1 ORDER BY created_at, rowid", -1,
                               &st, nullptr);
            sqlite3_bind_text(st, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
            while (st != nullptr && sqlite3_step(st) == SQLITE_ROW)
                out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                 aw::json::parse(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }

    std::int64_t tick(std::int64_t ms) {
        const auto r = hook("automation_tick", aw::json{{"ms", ms}}.dump());
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.status == 200u ? aw::json::parse(r.body).get<std::int64_t>() : 0;
    }
};

TEST_F(AutomationProgram, ADueDailyDiagnosticNotifiesAndStoresItsRun) {
    fill_data_drive();
    start();
    ok("automation_set", R"({"config": {"daily_diagnostic": true}})");
    HttpClient events(url_.port);
    events.open_events(url_.token);

    const std::int64_t first = tick(0);
    auto e = events.next_event();
    while (e.first == "metrics") e = events.next_event();
    ASSERT_EQ(e.first, "notify");
    const auto note = aw::ordered_json::parse(e.second);
    EXPECT_EQ(note.begin().key(), "title");
    EXPECT_EQ(note["title"], "Diagnóstico diário");
    EXPECT_TRUE(std::regex_match(note["body"].get<std::string>(),
                                 std::regex(R"([1-9][0-9]* ponto\(s\) de atenção encontrados\. Veja o Dashboard\.)")))
        << note["body"];

    auto stored = runs("diagnostic");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].first.rfind("diag-", 0), 0u);
    bool low_disk = false;
    for (const auto& f : stored[0].second) low_disk |= f["rule"] == "low_disk" && f["component"] == "D:\\";
    EXPECT_TRUE(low_disk) << stored[0].second;
    EXPECT_EQ(ok("automation_get")["last_diagnostic"], first);

    // The hook's clock is the real one moved forward: a minute short of a day
    // nothing runs; a day after, it runs again.
    tick(86'340'000);
    EXPECT_EQ(runs("diagnostic").size(), 1u);
    const std::int64_t second = tick(60'000);
    EXPECT_GE(second, first + 86'400'000);
    EXPECT_EQ(runs("diagnostic").size(), 2u);
    EXPECT_EQ(ok("automation_get")["last_diagnostic"], second);
}

TEST_F(AutomationProgram, TheTickHookRefusesABadAdvance) {
    start();
    EXPECT_EQ(hook("automation_tick", R"({"ms": -1})").status, 400u);
    EXPECT_EQ(hook("automation_tick", R"({"ms": "1"})").status, 400u);
    EXPECT_EQ(hook("automation_tick", R"({})").status, 400u);
}

}  // namespace
}  // namespace aw::app
