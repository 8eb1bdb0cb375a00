// The cleanup, startup and rollback commands over an application state: the
// busy lock keeps `cleanup_run` and `op_rollback` apart from other long
// actions while `cleanup_scan` and `startup_set` go on, and the arguments
// are read with the dispatcher's texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "aw/common/util.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/test_support/test_machine.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/registry.hpp"
#include "commands/optimization_commands.hpp"
#include "lib/state.hpp"

namespace aw::app {
namespace {

namespace fs = std::filesystem;

// The per-user Run key, where the fixture writes a startup entry of its own.
constexpr std::string_view kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The exact error text that both guarded commands must return while the lock is held.
constexpr std::string_view kBusy = "Ocupado: outra otimização está em andamento";

class OptimizationCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Test processes under Wine share one registry: a name of its own.
        name_ = "ArdentwaveCommandTest-" + dir_.path().filename().string();
        fs::create_directories(dir_ / "logs");
        state_ = std::make_shared<AppState>();
        state_->platform = machine_.platform();
        ASSERT_TRUE(state_->platform.system);
        auto s = store::open_store(dir_ / "ardentwave.db");
        ASSERT_TRUE(s);
        state_->store = *s;
        state_->own_logs_dir = dir_ / "logs";
        // Its last-write time is set 30 days back, which makes it old enough for the OwnLogs
        // cleanup to delete it (deleted_files is 1 below).
        old_log_ = dir_ / "logs" / "ardentwave.2020-01-01.log";
        std::ofstream(old_log_) << "old";
        ASSERT_TRUE(win::set_last_write_time(old_log_, win::precise_system_time() - 30 * win::kFileTimeDay));
        auto run = state_->platform.registry->create_key(win::Hive::CurrentUser, kRun, win::KeyAccess::AllAccess);
        ASSERT_TRUE(run);
        // The startup entry that the toggles switch; its name is unique to this test's folder.
        ASSERT_TRUE((*run)->set_text(name_, "C:\\Tools\\tool.exe"));
    }
    void TearDown() override {
        // Removes the Run value and any StartupApproved value the toggles made, so the shared
        // registry is left as it was found. Failures are ignored because a value may be absent.
        if (auto run = state_->platform.registry->open_key(win::Hive::CurrentUser, kRun, win::KeyAccess::AllAccess))
            (void)(*run)->delete_value(name_);
        const std::string approved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
        if (auto key = state_->platform.registry->open_key(win::Hive::CurrentUser, approved, win::KeyAccess::AllAccess))
            (void)(*key)->delete_value(name_);
        state_.reset();
    }

    // Builds an Invocation over the shared state, with the last field left null.
    Invocation invocation(std::string name, aw::json args) { return Invocation{std::move(name), std::move(args), state_, nullptr}; }

    test_support::TempFolder dir_{"aw-optcmd"};
    test_support::TestMachine machine_{dir_.path()};
    std::string name_;
    fs::path old_log_;
    std::shared_ptr<AppState> state_;
};

TEST_F(OptimizationCommands, WhileTheBusyLockIsHeldCleanupAndRollbackFailAtOnceAndChangeNothing) {
    // Disabling the entry records an operation, whose id the rollbacks below need.
    auto set = startup_set(*state_, "user_run|" + name_, false);
    ASSERT_TRUE(set) << set.error().display();
    const std::string op_id = (*set)["id"].get<std::string>();
    std::string second_id;

    {
        // While `held` exists the busy lock is taken, just as another long action would take it.
        auto held = optimization_guard(*state_);
        ASSERT_TRUE(held);
        const std::vector<cleanup::CleanupCategory> logs = {cleanup::CleanupCategory::OwnLogs};
        // Both commands fail at once and change nothing: the old log stays, and no run is
        // recorded.
        auto run = cleanup_run(*state_, logs, true);
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error().display(), kBusy);
        auto undo = op_rollback(*state_, op_id);
        ASSERT_FALSE(undo);
        EXPECT_EQ(undo.error().display(), kBusy);

        // Neither takes the lock: the analysis and a single toggle go on.
        EXPECT_EQ(cleanup_scan(*state_).size(), 6u);
        auto again = startup_set(*state_, "user_run|" + name_, false);
        ASSERT_TRUE(again);
        second_id = (*again)["id"].get<std::string>();
    }
    EXPECT_TRUE(fs::exists(old_log_));
    EXPECT_EQ((*state_->store->list_operations(10)).size(), 2u) << "only the two toggles";
    EXPECT_TRUE(state_->store->list_runs(10)->empty());
    EXPECT_EQ((*state_->store->get_operation(op_id))->status, store::OperationStatus::Succeeded);

    // Released, both run.
    const std::vector<cleanup::CleanupCategory> logs = {cleanup::CleanupCategory::OwnLogs};
    auto run = cleanup_run(*state_, logs, false);
    ASSERT_TRUE(run) << run.error().display();
    // Exactly one file is deleted: the old log made in SetUp.
    EXPECT_EQ((*run)[0]["deleted_files"], 1);
    EXPECT_FALSE(fs::exists(old_log_));
    // The newer toggle of the entry goes back first.
    ASSERT_TRUE(op_rollback(*state_, second_id));
    // Once the newer toggle is undone, the first one can be rolled back and ends as RolledBack.
    ASSERT_TRUE(op_rollback(*state_, op_id));
    EXPECT_EQ((*state_->store->get_operation(op_id))->status, store::OperationStatus::RolledBack);
}

struct ArgCase {
    std::string name;
    std::string args;
    std::string failure;  // empty: the arguments read
};
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class CleanupRunArguments : public OptimizationCommands, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(CleanupRunArguments, AreReadBeforeAnythingRuns) {
    // prepare_cleanup_run only reads the arguments; nothing is cleaned until the returned job is
    // called.
    auto prepared = prepare_cleanup_run(invocation("cleanup_run", *parse_json_strict(GetParam().args)));
    if (GetParam().failure.empty()) {
        ASSERT_TRUE(prepared);
        // A category given as an object with a null value reads the same as its bare name, so
        // own_logs is cleaned.
        auto result = (*prepared)();
        ASSERT_TRUE(result);
        EXPECT_EQ((*result)[0]["category"], "own_logs");
        return;
    }
    ASSERT_FALSE(prepared);
    // A failure is a JSON string with the dispatcher's exact text, and the old log is still there.
    EXPECT_EQ(prepared.error(), aw::json(GetParam().failure));
    EXPECT_TRUE(fs::exists(old_log_));
}

// The cases cover an object-form category with confirmPermanent false, which still reads, then an
// unknown category, a missing key, and a null where a boolean is required.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanupRunArguments,
    ::testing::Values(
        ArgCase{"UnitObjectForm", R"({"categories":[{"own_logs":null}],"confirmPermanent":false})", ""},
        ArgCase{"UnknownCategory", R"({"categories":["own_logs","temp"],"confirmPermanent":true})",
                "invalid args `categories` for command `cleanup_run`: unknown variant `temp`, expected one of "
                "`user_temp`, `windows_temp`, `crash_dumps`, `wer_reports`, `own_logs`, `recycle_bin`"},
        ArgCase{"MissingConfirmation", R"({"categories":["own_logs"]})",
                "command cleanup_run missing required key confirmPermanent"},
        ArgCase{"NullConfirmation", R"({"categories":["own_logs"],"confirmPermanent":null})",
                "invalid args `confirmPermanent` for command `cleanup_run`: invalid type: null, expected a boolean"}),
    [](const ::testing::TestParamInfo<ArgCase>& i) { return i.param.name; });

}  // namespace
}  // namespace aw::app
