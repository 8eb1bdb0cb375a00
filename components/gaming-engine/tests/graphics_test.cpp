/*
 * Exercises two per-game graphics settings, the high-performance GPU and windowed optimisation.
 * graphics_state reads them and set_game_graphics writes them as per-executable text under the
 * DirectX user GPU preferences key. The Graphics fixture builds a fake machine with game files, a
 * Windows build number and an adapter list. start() then turns the registry document into a live
 * platform, so every registry edit must come before it. The tests cover which executables count as
 * the game's, when a machine is hybrid, refusals, how each text is rewritten and journalled, and
 * two wrapping registries that fail a write or watch the journal at each write.
 */
#include <gtest/gtest.h>

#include "aw/gaming/graphics.hpp"
#include "aw/gaming/profiles.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/gpu_adapters.hpp"
#include "aw/win/power_settings.hpp"
#include "library_fixture.hpp"

namespace aw::gaming {
namespace {

// ---- state and changes --------------------------------------------------------------------------

constexpr const char* kPrefs = "HKCU\\Software\\Microsoft\\DirectX\\UserGpuPreferences";
constexpr std::uint64_t MiB = 1024 * 1024;

win::GpuAdapter adapter(std::string name, std::uint64_t vram) { return win::GpuAdapter{std::move(name), "k", vram, 0, 0}; }

class Graphics : public testing::LibraryMachine {
protected:
    void SetUp() override {
        LibraryMachine::SetUp();
        // Each test gets its own store file inside its temporary root, so journal rows never carry
        // over from one test to another.
        auto s = store::open_store(root_ / "ardentwave.db");
        ASSERT_TRUE(s) << s.error().display();
        store_ = *s;
        file("C:\\Games\\Hades\\Hades.exe");
        file("C:\\Games\\Hades\\x64\\Hades2.exe");
        file("C:\\Other\\cheat.exe");
        // Build 22631 is what lets windowed count as supported; a later test sets 19045 to make it
        // refuse.
        build("22631");
        // One adapter under 512 MiB and one above it make this machine hybrid, with the larger one
        // reported as dedicated.
        adapters_ = {adapter("Intel(R) UHD Graphics", 128 * MiB), adapter("NVIDIA GeForce RTX 4060 Laptop GPU", 8192 * MiB)};
    }
    // Changes only the registry document; the new build takes effect at the next start().
    void build(const std::string& number) {
        registry_doc_["HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"] =
            json::array({json::array({"CurrentBuildNumber", "REG_SZ", number})});
    }
    // Rebuilds the platform, and with it a fresh memory registry, from registry_doc_ as it stands
    // now. Any wrapper put on platform_.registry must therefore be installed after this call.
    void start() { platform_ = platform(); }
    // Reads an executable's preference text through the current registry, wrapper included;
    // nullopt when the value is absent.
    std::optional<std::string> pref(std::string_view exe) { return win::get_gpu_preference(*platform_.registry, exe); }

    GraphicsState state() { return graphics_state(*store_, platform_, adapters_, game_); }
    Result<GraphicsState> set(std::string_view setting, bool on) {
        return set_game_graphics(*store_, platform_, adapters_, game_, setting, on);
    }
    std::vector<store::OperationRecord> ops() { return store_->list_operations(100).value(); }

    Game game_{"steam:1145360", "Hades", GameSource::Steam, "C:\\Games\\Hades", std::nullopt, "1145360"};
    std::vector<win::GpuAdapter> adapters_;
    win::Platform platform_;
    std::shared_ptr<store::SnapshotStore> store_;
};

TEST_F(Graphics, ExecutablesComeFromTheGameAndItsKnownPaths) {
    // Forward slashes in the game's own exe must come back as backslashes.
    game_.exe = "C:/Games/Hades/Hades.exe";
    // The known paths hold an upper-case duplicate of the exe, a file that does not exist, a file
    // outside the game folder, a folder and one real second executable. Only that last one is kept
    // beside the exe.
    ASSERT_TRUE(store_game_profiles(*store_, {{game_.id, Profile{{}, {}, true, true,
                                                                 {"C:\\GAMES\\HADES\\HADES.EXE", "C:\\Games\\Hades\\gone.exe",
                                                                  "C:\\Other\\cheat.exe", "C:\\Games\\Hades\\x64",
                                                                  "C:\\Games\\Hades\\x64\\Hades2.exe"}}}}));
    start();
    const GraphicsState s = state();
    EXPECT_EQ(s.exes, (std::vector<std::string>{"C:\\Games\\Hades\\Hades.exe", "C:\\Games\\Hades\\x64\\Hades2.exe"}))
        << "backslashes; duplicates, deleted files, folders and paths outside the game left out";
    EXPECT_TRUE(s.hybrid);
    EXPECT_EQ(s.dedicated_name, "NVIDIA GeForce RTX 4060 Laptop GPU");
    EXPECT_FALSE(s.gpu_high);
    // Build 22631 from SetUp is what makes windowed supported here.
    EXPECT_TRUE(s.windowed_supported);
    EXPECT_FALSE(s.windowed_on);
}

struct AdapterCase {
    std::string name;
    std::vector<std::uint64_t> vram_mib;
    bool hybrid;
};
void PrintTo(const AdapterCase& c, std::ostream* os) { *os << c.name; }

class GraphicsAdapters : public Graphics, public ::testing::WithParamInterface<AdapterCase> {};

TEST_P(GraphicsAdapters, DedicatedFrom512MiB) {
    adapters_.clear();
    // Names are built from the size so each adapter is distinct. A machine is hybrid only with one
    // adapter under 512 MiB and one at 512 MiB or more, so a single large card or two small ones
    // are not.
    for (auto v : GetParam().vram_mib) adapters_.push_back(adapter("gpu" + std::to_string(v), v * MiB));
    start();
    EXPECT_EQ(state().hybrid, GetParam().hybrid);
}

INSTANTIATE_TEST_SUITE_P(Adapters, GraphicsAdapters,
                         ::testing::Values(AdapterCase{"Exactly512IsDedicated", {128, 512}, true},
                                           AdapterCase{"511IsIntegrated", {128, 511}, false},
                                           AdapterCase{"SingleDedicated", {8192}, false},
                                           AdapterCase{"TwoIntegrated", {128, 256}, false}),
                         [](const ::testing::TestParamInfo<AdapterCase>& i) { return i.param.name; });

TEST_F(Graphics, RefusalsComeBeforeAnyChange) {
    start();
    // With no exe known, both settings are refused with the same text, ahead of any build or
    // adapter check.
    auto unknown = set("gpu", true);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().display(),
              "Parâmetro inválido: executável do jogo ainda desconhecido; inicie uma sessão com o jogo aberto");
    EXPECT_EQ(set("windowed", true).error().display(), unknown.error().display());

    game_.exe = "C:\\Games\\Hades\\Hades.exe";
    // Once the exe is known, build 19045 and a single adapter each trigger their own refusal.
    build("19045");
    adapters_ = {adapter("RTX", 8192 * MiB)};
    start();
    EXPECT_EQ(set("windowed", true).error().display(), "Parâmetro inválido: requer Windows 11");
    EXPECT_EQ(set("gpu", true).error().display(),
              "Parâmetro inválido: este computador não tem GPU integrada e dedicada");
    // None of the refusals leaves a journal row.
    EXPECT_TRUE(ops().empty());
}

TEST_F(Graphics, EachExecutableIsJournalledWithItsWholePreviousText) {
    game_.exe = "C:\\Games\\Hades\\Hades.exe";
    ASSERT_TRUE(store_game_profiles(*store_, {{game_.id, Profile{{}, {}, true, true, {"C:\\Games\\Hades\\x64\\Hades2.exe"}}}}));
    // The existing text spells the key in lower case and carries a second key. The write must
    // replace the first match whatever its case and keep the rest in order.
    registry_doc_[kPrefs] = json::array({json::array({"C:\\Games\\Hades\\Hades.exe", "REG_SZ", "gpupreference=1;SwapEffectUpgradeEnable=1;"})});
    start();
    auto on = set("gpu", true);
    ASSERT_TRUE(on) << on.error().display();
    EXPECT_TRUE(on->gpu_high);
    // The old lower-case entry is dropped, SwapEffectUpgradeEnable stays first and GpuPreference=2
    // is appended. Hades2 had no value, so it gets only the new key.
    EXPECT_EQ(pref("C:\\Games\\Hades\\Hades.exe"), "SwapEffectUpgradeEnable=1;GpuPreference=2;");
    EXPECT_EQ(pref("C:\\Games\\Hades\\x64\\Hades2.exe"), "GpuPreference=2;");

    auto rows = ops();
    ASSERT_EQ(rows.size(), 2u);
    // The test does not rely on the order rows come back in, so they are sorted by their before
    // text. The Hades.exe row sorts first because 'H' precedes 'x' at the first character that
    // differs.
    std::ranges::sort(rows, {}, [](const auto& r) { return r.before.dump(); });
    for (const auto& r : rows) {
        EXPECT_EQ(r.category, "graphics");
        EXPECT_EQ(r.description, "Hades: GPU de alto desempenho");
        EXPECT_EQ(r.status, store::OperationStatus::Succeeded);
        EXPECT_TRUE(r.reversible);
        EXPECT_FALSE(r.requires_admin);
        EXPECT_EQ(r.risk, store::Risk::Low);
    }
    EXPECT_EQ(rows[0].before.dump(), R"({"exe":"C:\\Games\\Hades\\Hades.exe","value":"gpupreference=1;SwapEffectUpgradeEnable=1;"})");
    EXPECT_EQ(rows[0].after.dump(), R"({"value":"SwapEffectUpgradeEnable=1;GpuPreference=2;"})");
    // A value that did not exist before is recorded as null.
    EXPECT_EQ(rows[1].before.dump(), R"({"exe":"C:\\Games\\Hades\\x64\\Hades2.exe","value":null})");

    // Once more: nothing to write, nothing journalled.
    auto again = set("gpu", true);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *on);
    EXPECT_EQ(ops().size(), 2u);

    // Off again: the key goes, and a text left empty deletes the value.
    ASSERT_TRUE(set("gpu", false));
    EXPECT_EQ(pref("C:\\Games\\Hades\\Hades.exe"), "SwapEffectUpgradeEnable=1;");
    EXPECT_EQ(pref("C:\\Games\\Hades\\x64\\Hades2.exe"), std::nullopt);
    const auto rows_now = ops();
    // Finds the deletion by both exe and the standard-GPU description, because the earlier row for
    // Hades2 names the same exe.
    const auto deleted = std::ranges::find_if(rows_now, [](const store::OperationRecord& r) {
        return r.before["exe"] == "C:\\Games\\Hades\\x64\\Hades2.exe" && r.description == "Hades: GPU padrão do Windows";
    });
    ASSERT_NE(deleted, rows_now.end());
    EXPECT_EQ(deleted->before.dump(), R"({"exe":"C:\\Games\\Hades\\x64\\Hades2.exe","value":"GpuPreference=2;"})");
    EXPECT_EQ(deleted->after.dump(), R"({"value":null})");
}

struct WindowedCase {
    std::string name;
    // The DirectXUserGlobalSettings text, or none when there is no system-wide value.
    std::optional<std::string> global;
    std::optional<std::string> before;  // the executable's text
    bool on;
    // The executable's text expected afterwards; nullopt means the value is gone.
    std::optional<std::string> after;
    bool windowed_on;
};
void PrintTo(const WindowedCase& c, std::ostream* os) { *os << c.name; }

class GraphicsWindowed : public Graphics, public ::testing::WithParamInterface<WindowedCase> {};

TEST_P(GraphicsWindowed, FollowsTheSystemWideSetting) {
    const auto& c = GetParam();
    game_.exe = "C:\\Games\\Hades\\Hades.exe";
    json values = json::array();
    if (c.global) values.push_back(json::array({"DirectXUserGlobalSettings", "REG_SZ", *c.global}));
    if (c.before) values.push_back(json::array({*game_.exe, "REG_SZ", *c.before}));
    // Replaces the whole key with just the optional global value and the optional per-exe value.
    registry_doc_[kPrefs] = values;
    start();
    auto r = set("windowed", c.on);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(pref(*game_.exe), c.after);
    EXPECT_EQ(r->windowed_on, c.windowed_on);
}

// Turning off under a global on needs an explicit 0. Turning off under a global off just removes
// the key, which leaves an empty text and so no value. Turning on with no global appends =1 after
// the existing GpuPreference. Turning on after an explicit 0 under a global on rewrites the 0 as
// 1.
INSTANTIATE_TEST_SUITE_P(
    Settings, GraphicsWindowed,
    ::testing::Values(
        WindowedCase{"OffWhileGlobalOnWritesZero", "SwapEffectUpgradeEnable=1;", std::nullopt, false,
                     "SwapEffectUpgradeEnable=0;", false},
        WindowedCase{"OffWhileGlobalOffRemovesTheKey", "SwapEffectUpgradeEnable=0;", "SwapEffectUpgradeEnable=1;",
                     false, std::nullopt, false},
        WindowedCase{"OnWithoutGlobal", std::nullopt, "GpuPreference=2;", true, "GpuPreference=2;SwapEffectUpgradeEnable=1;",
                     true},
        WindowedCase{"OnAfterOffWhileGlobalOn", "SwapEffectUpgradeEnable=1;", "SwapEffectUpgradeEnable=0;", true,
                     "SwapEffectUpgradeEnable=1;", true}),
    [](const ::testing::TestParamInfo<WindowedCase>& i) { return i.param.name; });

// A registry that refuses the second write: the first executable stays
// changed, journalled and undoable, and the answer names it.
class FailingSecondWrite final : public win::Registry {
public:
    explicit FailingSecondWrite(std::shared_ptr<win::Registry> inner) : inner_(std::move(inner)) {}
    win::WinResult<std::unique_ptr<win::RegistryKey>> open_key(win::Hive h, std::string_view p,
                                                               win::KeyAccess a) const override {
        return inner_->open_key(h, p, a);
    }
    win::WinResult<std::unique_ptr<win::RegistryKey>> create_key(win::Hive h, std::string_view p,
                                                                 win::KeyAccess a) override {
        // Counts every create_key call. Only the second one fails, with error 5; the first and any
        // later calls pass through.
        if (++creates_ == 2) return win::win_fail(5);
        return inner_->create_key(h, p, a);
    }
    win::WinResult<void> delete_tree(win::Hive h, std::string_view p) override { return inner_->delete_tree(h, p); }

private:
    std::shared_ptr<win::Registry> inner_;
    int creates_ = 0;
};

TEST_F(Graphics, AFailedWriteNamesTheExecutablesAlreadyChanged) {
    game_.exe = "C:\\Games\\Hades\\Hades.exe";
    ASSERT_TRUE(store_game_profiles(*store_, {{game_.id, Profile{{}, {}, true, true, {"C:\\Games\\Hades\\x64\\Hades2.exe"}}}}));
    start();
    // Wrapped after start(), because start() would replace it with a fresh registry. pref then
    // reads through the wrapper's open_key from the same memory registry.
    platform_.registry = std::make_shared<FailingSecondWrite>(platform_.registry);
    auto r = set("gpu", true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Win);
    EXPECT_NE(r.error().display().find("já alterados: C:\\Games\\Hades\\Hades.exe"), std::string::npos)
        << r.error().display();
    // Hades.exe is written first, so it keeps its new text, while Hades2, whose write failed, has
    // none.
    EXPECT_EQ(pref("C:\\Games\\Hades\\Hades.exe"), "GpuPreference=2;");
    EXPECT_EQ(pref("C:\\Games\\Hades\\x64\\Hades2.exe"), std::nullopt);

    auto rows = ops();
    // Both rows remain: a succeeded one for Hades.exe, and a failed one for Hades2 with a null
    // after and a message.
    ASSERT_EQ(rows.size(), 2u);
    const auto failed = std::ranges::find(rows, store::OperationStatus::Failed, &store::OperationRecord::status);
    const auto done = std::ranges::find(rows, store::OperationStatus::Succeeded, &store::OperationRecord::status);
    ASSERT_NE(failed, rows.end());
    ASSERT_NE(done, rows.end());
    EXPECT_EQ(failed->before["exe"], "C:\\Games\\Hades\\x64\\Hades2.exe");
    EXPECT_TRUE(failed->after.is_null());
    EXPECT_TRUE(failed->message.has_value());
    EXPECT_EQ(done->before["exe"], "C:\\Games\\Hades\\Hades.exe");
}

// The journal row is written before the registry is touched: at each write
// the store already holds a planned graphics row naming that executable.
class JournalWatchingRegistry final : public win::Registry {
public:
    JournalWatchingRegistry(std::shared_ptr<win::Registry> inner, std::shared_ptr<store::SnapshotStore> store)
        : inner_(std::move(inner)), store_(std::move(store)) {}
    win::WinResult<std::unique_ptr<win::RegistryKey>> open_key(win::Hive h, std::string_view p,
                                                               win::KeyAccess a) const override {
        return inner_->open_key(h, p, a);
    }
    win::WinResult<std::unique_ptr<win::RegistryKey>> create_key(win::Hive h, std::string_view p,
                                                                 win::KeyAccess a) override {
        // At each write, gathers the exe of every journal row still Planned at that moment, joined
        // with semicolons.
        std::string seen;
        const auto rows = store_->list_operations(100).value();
        for (const auto& r : rows)
            if (r.status == store::OperationStatus::Planned) seen += r.before["exe"].get<std::string>() + ";";
        planned_at_write.push_back(seen);
        return inner_->create_key(h, p, a);
    }
    win::WinResult<void> delete_tree(win::Hive h, std::string_view p) override { return inner_->delete_tree(h, p); }

    std::vector<std::string> planned_at_write;

private:
    std::shared_ptr<win::Registry> inner_;
    std::shared_ptr<store::SnapshotStore> store_;
};

TEST_F(Graphics, TheJournalRowComesBeforeTheWrite) {
    game_.exe = "C:\\Games\\Hades\\Hades.exe";
    ASSERT_TRUE(store_game_profiles(*store_, {{game_.id, Profile{{}, {}, true, true, {"C:\\Games\\Hades\\x64\\Hades2.exe"}}}}));
    start();
    auto watching = std::make_shared<JournalWatchingRegistry>(platform_.registry, store_);
    platform_.registry = watching;
    ASSERT_TRUE(set("gpu", true));
    // At each write only the exe being written is Planned, so the first row has already left
    // Planned before the second write. By the end, both rows are Succeeded.
    EXPECT_EQ(watching->planned_at_write,
              (std::vector<std::string>{"C:\\Games\\Hades\\Hades.exe;", "C:\\Games\\Hades\\x64\\Hades2.exe;"}));
    for (const auto& r : ops()) EXPECT_EQ(r.status, store::OperationStatus::Succeeded);
}

}  // namespace
}  // namespace aw::gaming
