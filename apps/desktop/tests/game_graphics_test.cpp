// A game's graphics settings on the machine's own registry (the real one
// under Wine in the Windows build, the simulated machine's in the Linux
// build): every change journalled first, and undone by the history's rollback
// to the exact earlier text or to no value at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "aw/gaming/graphics.hpp"
#include "aw/optimize/rollback.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/test_support/test_machine.hpp"
#include "aw/win/gpu_adapters.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/power_settings.hpp"
#include "aw/win/system.hpp"

namespace aw::app {
namespace {

namespace fs = std::filesystem;

// Each test gets a manual game whose exe is a two-byte file in the test machine's own folder, a
// fresh snapshot store in the temp folder, and two GPU adapters; the value under test is the
// registry preference keyed by that exe.
class GameGraphics : public ::testing::Test {
protected:
    void SetUp() override {
        platform_ = machine_.platform();
        ASSERT_TRUE(platform_.system);
        // The folder name includes the temp folder's own name, so the exe path, and the registry
        // value keyed by it, differ between fixtures.
        const fs::path local = machine_.own_folder("Jogos\\Teste " + dir_.path().filename().string()) / "jogo.exe";
        fs::create_directories(local.parent_path());
        std::ofstream(local, std::ios::binary) << "MZ";
        // The registry calls and the journal use the Windows form of the path, so the local file
        // is translated first; the dereference assumes the translation succeeds.
        exe_ = *platform_.system->windows_path(local);
        auto folder = *platform_.system->windows_path(local.parent_path());
        game_ = gaming::Game{"manual:teste", "Teste", gaming::GameSource::Manual, folder, exe_, std::nullopt};
        auto s = store::open_store(dir_ / "ardentwave.db");
        ASSERT_TRUE(s) << s.error().display();
        store_ = *s;
    }
    void TearDown() override {
        // Clears the exe's preference so a failing test leaves no value behind; it is skipped when
        // the platform has no registry.
        if (platform_.registry) (void)win::set_gpu_preference(*platform_.registry, exe_, std::nullopt);
        // Closes the store before the fixture's members, among them the temp folder holding the
        // database, are destroyed.
        store_.reset();
    }

    // Each call makes one journalled change of one setting for the same game; true sets the
    // setting and false takes it away.
    Result<gaming::GraphicsState> gpu(bool on) {
        return gaming::set_game_graphics(*store_, platform_, adapters_, game_, "gpu", on);
    }
    Result<gaming::GraphicsState> windowed(bool on) {
        return gaming::set_game_graphics(*store_, platform_, adapters_, game_, "windowed", on);
    }
    std::optional<std::string> pref() { return win::get_gpu_preference(*platform_.registry, exe_); }
    // Takes the only row of a one-row listing; .value() throws if the listing fails and at(0)
    // throws if the journal is empty.
    store::OperationRecord newest() { return store_->list_operations(1).value().at(0); }
    // The one row written since the last call (rows of one millisecond have no order by time).
    store::OperationRecord next_row() {
        // Returns the first listed row whose id is not yet in seen_ and records it, so each call
        // after a single change yields that change's row, whatever the rows' order.
        const auto rows = store_->list_operations(1000).value();
        for (const auto& r : rows)
            if (seen_.insert(r.id).second) return r;
        // The empty record returned here has an empty id, so a later undo of it fails as well.
        ADD_FAILURE() << "no new row";
        return {};
    }
    Result<store::Unrecorded> undo(const std::string& id) {
        return optimize::rollback_operation(optimize::rollback_context(store_, platform_), id);
    }

    test_support::TempFolder dir_{"aw-game-graphics"};
    test_support::TestMachine machine_{dir_.path()};
    win::Platform platform_;
    std::string exe_;
    gaming::Game game_;
    std::shared_ptr<store::SnapshotStore> store_;
    std::set<std::string> seen_;
    // The shifts give sizes of 128 MiB (128 << 20) and 8 GiB (8 << 30), so the two adapters differ
    // in size.
    std::vector<win::GpuAdapter> adapters_ = {{"Integrada", "a", 128ull << 20, 0, 0}, {"Dedicada", "b", 8ull << 30, 0, 0}};
};

TEST_F(GameGraphics, AnAbsentValueIsJournalledAndComesBackAbsent) {
    ASSERT_EQ(pref(), std::nullopt);
    auto on = gpu(true);
    ASSERT_TRUE(on) << on.error().display();
    EXPECT_TRUE(on->gpu_high);
    EXPECT_EQ(pref(), "GpuPreference=2;");
    const store::OperationRecord op = newest();
    EXPECT_EQ(op.category, "graphics");
    EXPECT_EQ(op.status, store::OperationStatus::Succeeded);
    // The absent value is journalled as JSON null, and the undo then deletes the value instead of
    // writing text.
    EXPECT_EQ(op.before.dump(), aw::ordered_json({{"exe", exe_}, {"value", nullptr}}).dump());

    auto undone = undo(op.id);
    ASSERT_TRUE(undone) << undone.error().display();
    EXPECT_EQ(pref(), std::nullopt);
    EXPECT_EQ(newest().status, store::OperationStatus::RolledBack);
}

TEST_F(GameGraphics, AnEarlierTextComesBackExactly) {
    const std::string earlier = "gpupreference=1; Outra=valor;";
    ASSERT_TRUE(win::set_gpu_preference(*platform_.registry, exe_, earlier));
    ASSERT_TRUE(gpu(true));
    // The lowercase gpupreference item and the space are dropped, and the new item is appended
    // after the other one; the journal still keeps the earlier text verbatim for the undo.
    EXPECT_EQ(pref(), "Outra=valor;GpuPreference=2;");
    const store::OperationRecord op = newest();
    EXPECT_EQ(op.before["value"], earlier);
    ASSERT_TRUE(undo(op.id));
    EXPECT_EQ(pref(), earlier);
}

// Each setting is its own item inside the shared value: undoing the older
// change takes back only its own setting, and a second change of the same
// setting must be undone first.
TEST_F(GameGraphics, TwoChangesOfOneGameAreUndoneSettingBySetting) {
    if (!gaming::graphics_state(*store_, platform_, adapters_, game_).windowed_supported)
        GTEST_SKIP() << "the windowed setting needs Windows 11";
    ASSERT_EQ(pref(), std::nullopt);
    ASSERT_TRUE(gpu(true));
    const store::OperationRecord gpu_on = next_row();
    ASSERT_TRUE(windowed(true));
    const store::OperationRecord windowed_on = next_row();
    ASSERT_EQ(pref(), "GpuPreference=2;SwapEffectUpgradeEnable=1;");

    // Undoing the older change removes only its own item, so the windowed item stays.
    ASSERT_TRUE(undo(gpu_on.id));
    EXPECT_EQ(pref(), "SwapEffectUpgradeEnable=1;");
    ASSERT_TRUE(undo(windowed_on.id));
    EXPECT_EQ(pref(), std::nullopt);

    ASSERT_TRUE(gpu(true));
    const store::OperationRecord on = next_row();
    ASSERT_TRUE(gpu(false));
    const store::OperationRecord off = next_row();
    // The on change has a newer off change of the same setting, so its undo is refused; its row
    // stays Succeeded and the value stays absent.
    const auto refused = undo(on.id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Desfaça antes a mudança mais recente deste item: Teste: GPU padrão do Windows.");
    EXPECT_EQ((*store_->get_operation(on.id))->status, store::OperationStatus::Succeeded);
    EXPECT_EQ(pref(), std::nullopt);
    ASSERT_TRUE(undo(off.id));
    // After the off change is undone the value reads GpuPreference=2; again, and this undo takes
    // it back to absent.
    ASSERT_TRUE(undo(on.id));
    EXPECT_EQ(pref(), std::nullopt);
}

}  // namespace
}  // namespace aw::app
