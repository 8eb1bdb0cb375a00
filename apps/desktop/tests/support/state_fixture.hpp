#pragma once
// A complete application state over a fresh store and a machine: the seeded
// default machine in a temporary folder (Linux build) or the real system
// (Windows build, under Wine), registered with a shell whose runtime the test
// runs by hand. Also a second connection to the database, to make the store
// fail the way a damaged or locked database does.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "automation/automation_document.hpp"
#include "aw/gaming/engine.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/test_support/test_machine.hpp"
#include "aw/win/platform.hpp"
#include "lib/data_folder.hpp"
#include "lib/state.hpp"
#include "support/shell_support.hpp"

namespace aw::app::testing {

class StateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform_ = machine_.platform();
        ASSERT_TRUE(platform_.system);
        db_path_ = dir_.path() / "ardentwave.db";
        auto store = open_data_store({dir_.path()});
        ASSERT_TRUE(store) << store.error().display();
        store_ = *store;
        state_ = std::make_shared<AppState>();
        state_->data_dir = dir_.path();
        state_->logs_dir = dir_.path() / "logs";
        state_->own_logs_dir = state_->logs_dir;
        state_->reports_dir = dir_.path() / "Ardentwave" / "Relatorios";
        state_->store = store_;
        state_->monitor = monitor::create_monitor(platform_);
        state_->gaming = std::make_shared<gaming::GamingEngine>(store_, state_->monitor);
        state_->platform = platform_;
        state_->automation = std::make_shared<automation::AutomationDocument>(store_);
        shell_.app->set_platform(platform_);
        shell_.app->manage(state_);
    }

    void TearDown() override {
        if (raw_ != nullptr) sqlite3_close(raw_);
    }

    // Runs one command of the program's table to its answer.
    Answer call(std::string name, aw::json args = aw::json::object()) {
        AnswerLog log;
        EXPECT_TRUE(dispatch_command(request(std::move(name), std::move(args), shell_.app, log)));
        shell_.runtime->run_all();
        return log.only();
    }
    aw::ordered_json ok(std::string name, aw::json args = aw::json::object()) {
        const Answer a = call(name, std::move(args));
        EXPECT_EQ(a.kind, Answer::Kind::Success) << name << ": " << a.json;
        return aw::ordered_json::parse(a.json);
    }

    // SQL on a second connection to the same database.
    void sql(const std::string& statement) {
        if (raw_ == nullptr) {
            ASSERT_EQ(sqlite3_open(db_path_.string().c_str(), &raw_), SQLITE_OK);
        }
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(raw_, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
    }
    // Stores `text` under `key` as it stands, bypassing the store's checks.
    void store_raw(const std::string& key, const std::string& text) {
        sql("INSERT OR REPLACE INTO settings VALUES ('" + key + "', " + quoted(text) + ")");
    }
    // SQL text of a string literal.
    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
        return out + "'";
    }
    // Takes the settings table away (every settings read and write then fails
    // with a database error) and gives it back.
    void break_settings() { sql("ALTER TABLE settings RENAME TO settings_away"); }
    void repair_settings() { sql("ALTER TABLE settings_away RENAME TO settings"); }
    std::optional<std::string> stored_text(const std::string& key) {
        auto v = store_->get_setting<aw::json>(key);
        if (!v) return std::nullopt;
        return v->dump();
    }

    test_support::TempFolder dir_{"aw-shell"};
    test_support::TestMachine machine_{dir_.path()};
    TestShell shell_;
    win::Platform platform_;
    std::filesystem::path db_path_;
    std::shared_ptr<store::SnapshotStore> store_;
    std::shared_ptr<AppState> state_;
    sqlite3* raw_ = nullptr;
};

}  // namespace aw::app::testing
