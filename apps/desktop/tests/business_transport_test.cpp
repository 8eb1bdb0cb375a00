// A work profile applied on the simulated default machine over the loopback
// transport: only eligible applications are closed, one close operation and
// one reversible power operation are journalled, a `profile` run is stored,
// the history shows all of it, and undoing the power operation brings the
// previous scheme back.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "aw/monitor/monitor_loop.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/power_settings.hpp"
#include "aw/win/sim/machine.hpp"
#include "lib/runtime.hpp"
#include "lib/shell.hpp"
#include "lib/state.hpp"
#include "lib/transport.hpp"
#include "support/sim_transport_fixture.hpp"

namespace aw::app {
namespace {

using testing_support::Reply;

// Runs on the simulated default machine under its own name.
class BusinessTransport : public testing_support::SimTransportTest {
protected:
    BusinessTransport() : SimTransportTest("aw-business-transport") {}
};

TEST_F(BusinessTransport, ApplyingAProfileClosesOnlyEligibleAppsJournalsAndCanBeUndone) {
    // The preview lists the processes the profile would close; each one becomes a pid and
    // start-time target.
    const Reply preview = post("work_profile_preview", {{"id", "performance"}});
    ASSERT_EQ(preview.status, 200u) << preview.text;
    EXPECT_EQ(preview.body["power_available"], true);
    std::vector<std::string> names;
    aw::json targets = aw::json::array();
    for (const auto& row : preview.body["to_close"]) {
        names.push_back(row["name"]);
        targets.push_back({{"pid", row["pid"]}, {"start_time", row["start_time"]}});
    }
    // Each eligible name is offered once, even though the machine runs more than one instance of a
    // name.
    EXPECT_EQ(names, (std::vector<std::string>{"steam.exe", "steamwebhelper.exe", "EpicGamesLauncher.exe"}));
    // A second instance of a name that is offered once, and a protected process.
    std::uint32_t second_helper = 0;
    int seen = 0;
    // The second `steamwebhelper.exe` in the process list is an instance the preview did not
    // offer.
    for (const auto& row : monitor::process_list(*state_->monitor))
        if (row.name == "steamwebhelper.exe" && ++seen == 2) second_helper = row.pid;
    ASSERT_NE(second_helper, 0u);
    // Adds two targets the preview did not offer: the second helper and PID 4.
    targets.push_back({second_helper, 1});
    targets.push_back({4, 0});

    const Reply applied = post("work_profile_apply", {{"id", "performance"}, {"targets", targets}, {"power", true}});
    ASSERT_EQ(applied.status, 200u) << applied.text;
    EXPECT_EQ(applied.body["profile"], "Alto desempenho");
    // Only the launcher closes: steam did not close, the helper has no window and is not forced,
    // and both extra targets are refused as not eligible.
    EXPECT_EQ(applied.body["closed"], aw::json({"EpicGamesLauncher.exe"}));
    EXPECT_EQ(applied.body["not_closed"],
              aw::json({"steam.exe: não fechou (pode estar pedindo para salvar)",
                        "steamwebhelper.exe: sem janela — não forçamos",
                        "PID " + std::to_string(second_helper) + " não é elegível neste perfil",
                        "PID 4 não é elegível neste perfil"}));
    EXPECT_EQ(applied.body["power"], "Plano de energia alterado (reversível no Histórico).");
    EXPECT_EQ(win::active_power_scheme(*state_->platform.power), "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C");

    // One close operation and one power operation were journalled.
    const Reply ops = post("history_ops", {{"limit", 200}});
    ASSERT_EQ(ops.status, 200u);
    ASSERT_EQ(ops.body.size(), 2u) << ops.text;
    const Reply runs = post("history_runs", {{"limit", 100}});
    ASSERT_EQ(runs.status, 200u);
    ASSERT_EQ(runs.body.size(), 1u);
    EXPECT_EQ(runs.body[0]["kind"], "profile");
    // The stored `profile` run keeps the apply answer as its report.
    EXPECT_EQ(runs.body[0]["report"], applied.body);
    const std::string run_id = runs.body[0]["id"];
    aw::json power_op, close_op;
    // The two operations are told apart by category.
    for (const auto& op : ops.body) (op["category"] == "power" ? power_op : close_op) = op;
    EXPECT_EQ(power_op["id"], applied.body["power_op"]);
    EXPECT_EQ(power_op["batch_id"], run_id);
    EXPECT_EQ(power_op["description"], "Perfil Alto desempenho: plano de energia");
    // The power operation records the previous scheme, which the rollback restores.
    EXPECT_EQ(power_op["before"], aw::json({{"guid", "381B4222-F694-41F0-9685-FF5BB260DF2E"}}));
    EXPECT_EQ(power_op["reversible"], true);
    EXPECT_EQ(close_op["category"], "process");
    EXPECT_EQ(close_op["batch_id"], run_id);
    // All five targets sent are counted, including the refused ones.
    EXPECT_EQ(close_op["before"], aw::json({{"targets", 5}}));
    EXPECT_EQ(close_op["after"]["closed"], applied.body["closed"]);
    EXPECT_EQ(close_op["status"], "succeeded");

    // Undoing the power operation brings back the earlier scheme and marks the operation
    // `rolled_back`.
    const Reply undone = post("op_rollback", {{"id", power_op["id"]}});
    ASSERT_EQ(undone.status, 200u) << undone.text;
    EXPECT_EQ(win::active_power_scheme(*state_->platform.power), "381B4222-F694-41F0-9685-FF5BB260DF2E");
    const Reply after = post("history_ops", {{"limit", 200}});
    for (const auto& op : after.body) {
        if (op["id"] == power_op["id"]) {
            EXPECT_EQ(op["status"], "rolled_back");
        }
    }
}

TEST_F(BusinessTransport, AnApplyWaitsForNoOtherLongAction) {
    // While another action holds the optimization guard, the apply is refused at once with busy.
    auto guard = optimization_guard(*state_);
    ASSERT_TRUE(guard.has_value());
    const Reply busy = post("work_profile_apply", {{"id", "office"}, {"targets", aw::json::array()}, {"power", true}});
    EXPECT_EQ(busy.status, 400u);
    EXPECT_EQ(busy.body, "Ocupado: outra otimização está em andamento");
    // The preview does not take the lock.
    EXPECT_EQ(post("work_profile_preview", {{"id", "office"}}).status, 200u);
    // The refused apply stored no run.
    EXPECT_TRUE(state_->store->list_runs(10).value().empty());
}

}  // namespace
}  // namespace aw::app
