// Undoing journalled operations: the refusals with their texts, the power,
// graphics and startup restores over test doubles of the machine, and two
// changes of one item undone in either order.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sqlite3.h>

#include "aw/common/log.hpp"
#include "aw/common/util.hpp"
#include "aw/optimize/execute.hpp"
#include "aw/optimize/rollback.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/fake_power.hpp"
#include "aw/test_support/startup_machine.hpp"
#include "aw/win/power_settings.hpp"
#include "optimize_support.hpp"

namespace aw::optimize {
namespace {

namespace fs = std::filesystem;

// Scheme and overlay identifiers as strings, for comparing with what the power fake records.
const std::string kHigh(win::kSchemeHighPerformance);
const std::string kBalanced(win::kSchemeBalanced);
const std::string kBestPerformance(win::kOverlayBestPerformance);
// This path is the value name of the GPU preference seeded in SetUp, so gpu(kGame) starts out with
// that text.
const std::string kGame = "C:\\Games\\Game\\game.exe";

class Rollback : public test_support::StartupFixture {
protected:
    // The registry holds two per-user Run entries, only the first with an approval value, plus one
    // GPU preference. The power fake starts on Balanced with two schemes installed.
    void SetUp() override {
        StartupFixture::SetUp();
        json doc = json::object();
        doc["HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"] =
            json::array({json::array({"Steam", "REG_SZ", "C:\\Steam\\steam.exe -silent"}),
                         json::array({"Fresh", "REG_SZ", "C:\\Fresh\\fresh.exe"})});
        doc["HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"] =
            json::array({json::array({"Steam", "REG_BINARY", "06000000aabbccdd00112233"})});
        doc["HKCU\\Software\\Microsoft\\DirectX\\UserGpuPreferences"] =
            json::array({json::array({kGame, "REG_SZ", "GpuPreference=2;"})});
        // make_context builds the registry and startup context from the document. The store must
        // open, because every test journals into it.
        make_context(doc);
        auto s = store::open_store(base_ / "ardentwave.db");
        ASSERT_TRUE(s);
        power_ = std::make_shared<test_support::FakePower>();
        power_->schemes = {{kBalanced, "Equilibrado"}, {kHigh, "Alto desempenho"}};
        power_->active = kBalanced;
        power_->overlay = std::string(win::kOverlayBalanced);
        // The undo context shares the fixture's store, power fake, registry and startup context,
        // so whatever an undo writes is what the assertions read back.
        ctx_.store = *s;
        ctx_.power = power_;
        ctx_.registry = registry_;
        ctx_.startup = StartupFixture::ctx_;
    }

    // A journal row as a writer elsewhere would have left it.
    std::string row(std::string category, store::OperationStatus status, bool reversible, std::string_view before,
                    std::optional<std::string> message = std::nullopt) {
        store::OperationRecord r;
        r.id = new_id("op");
        r.category = std::move(category);
        r.description = "d";
        r.status = status;
        r.reversible = reversible;
        // Tests pass well-formed JSON here, even when its shape is one the undo rejects.
        r.before = *parse_ordered_json_strict(before);
        r.after = ordered_json::object();
        r.message = std::move(message);
        r.started_at = 1700000000000;
        r.duration_ms = 12;
        EXPECT_TRUE(ctx_.store->insert_operation(r));
        return r.id;
    }

    // Assumes the row exists: both the lookup result and the found row are unwrapped.
    store::OperationRecord read(const std::string& id) { return **ctx_.store->get_operation(id); }

    // Current GPU preference text for exe, or nullopt when it has none.
    std::optional<std::string> gpu(const std::string& exe) { return win::get_gpu_preference(*registry_, exe); }

    std::shared_ptr<test_support::FakePower> power_;
    RollbackContext ctx_;
};

// ---- refusals ---------------------------------------------------------------------------------

struct RefusalCase {
    std::string name;
    std::string category;
    store::OperationStatus status;
    bool reversible;
    std::string before;
    // The exact refusal text the user sees, compared whole.
    std::string display;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RollbackRefusal : public Rollback, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RollbackRefusal, LeavesTheMachineAndTheRowAsTheyWere) {
    // A refused undo must leave everything as it was. The row keeps its status and its message
    // "antes", the power fake saw no switch, the GPU text and approval bytes are unchanged, and
    // nothing is logged as undone.
    const RefusalCase& p = GetParam();
    const std::string id = row(p.category, p.status, p.reversible, p.before, "antes");
    log::CaptureSink sink;
    const auto r = rollback_operation(ctx_, id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), p.display);
    const auto after = read(id);
    EXPECT_EQ(after.status, p.status);
    EXPECT_EQ(after.message, "antes");
    EXPECT_EQ(power_->active, kBalanced);
    EXPECT_TRUE(power_->switches.empty());
    EXPECT_EQ(gpu(kGame), "GpuPreference=2;");
    EXPECT_EQ(approval(win::Hive::CurrentUser, "Run", "Steam"),
              std::vector<std::uint8_t>({6, 0, 0, 0, 0xaa, 0xbb, 0xcc, 0xdd, 0, 0x11, 0x22, 0x33}));
    EXPECT_EQ(sink.count("operação revertida"), 0u);
}

using S = store::OperationStatus;
const std::string kStartupBefore = R"({"id":"user_run|Steam","value":null})";

// Checks come in layers: status and reversibility, then the category compared byte for byte (so
// "Power" fails), then the shape of before. A power row needs a guid string or an overlay; a
// scheme not installed is named upper-cased, and an unknown overlay is named as given. Graphics
// needs an absolute path ending in .exe. A startup backup missing id or too short reports the
// parser's text, and an entry no longer listed is NotFound.
INSTANTIATE_TEST_SUITE_P(
    Cases, RollbackRefusal,
    ::testing::Values(
        RefusalCase{"Cleanup", "cleanup", S::Succeeded, false, R"({"category":"user_temp"})",
                    "Parâmetro inválido: esta operação não é reversível"},
        RefusalCase{"ProcessClose", "process", S::Succeeded, false, "{}",
                    "Parâmetro inválido: esta operação não é reversível"},
        RefusalCase{"FailedStartup", "startup", S::Failed, true, R"({"id":"user_run|Steam"})",
                    "Parâmetro inválido: operação está em estado Failed"},
        // A planned row of the time before planned rows held the previous value.
        RefusalCase{"PlannedWithoutPreviousValue", "startup", S::Planned, true, R"({"id":"user_run|Steam"})",
                    "Parâmetro inválido: operação está em estado Planned"},
        RefusalCase{"Skipped", "power", S::Skipped, true, R"({"guid":")" + kHigh + R"("})",
                    "Parâmetro inválido: operação está em estado Skipped"},
        RefusalCase{"AlreadyRolledBack", "graphics", S::RolledBack, true, R"({"exe":"C:\\g.exe"})",
                    "Parâmetro inválido: operação está em estado RolledBack"},
        RefusalCase{"OtherCategory", "profile", S::Succeeded, true, "{}",
                    "Parâmetro inválido: categoria profile não possui reversão"},
        RefusalCase{"CategoryComparedByteForByte", "Power", S::Succeeded, true, R"({"guid":")" + kHigh + R"("})",
                    "Parâmetro inválido: categoria Power não possui reversão"},
        RefusalCase{"PowerEmptyObject", "power", S::Succeeded, true, "{}", "Parâmetro inválido: plano anterior ausente"},
        RefusalCase{"PowerNotAnObject", "power", S::Succeeded, true, R"(")" + kHigh + R"(")",
                    "Parâmetro inválido: plano anterior ausente"},
        RefusalCase{"PowerGuidNotText", "power", S::Succeeded, true, R"({"guid":1})",
                    "Parâmetro inválido: plano anterior ausente"},
        RefusalCase{"PowerSchemeNotInstalled", "power", S::Succeeded, true,
                    R"({"guid":"a1841308-3541-4fab-bc81-f71556f20b4a"})",
                    "Plano de energia A1841308-3541-4FAB-BC81-F71556F20B4A não existe neste computador"},
        RefusalCase{"PowerUnknownOverlay", "power", S::Succeeded, true, R"({"overlay":"{DED574B5-45A0-4F42-8737-46345C09C238}"})",
                    "Modo de energia {DED574B5-45A0-4F42-8737-46345C09C238} desconhecido"},
        RefusalCase{"GraphicsBareName", "graphics", S::Succeeded, true, R"({"exe":"game.exe","value":null})",
                    "Parâmetro inválido: executável ausente"},
        RefusalCase{"GraphicsRelative", "graphics", S::Succeeded, true, R"({"exe":"Games\\game.exe"})",
                    "Parâmetro inválido: executável ausente"},
        RefusalCase{"GraphicsDriveWithoutSeparator", "graphics", S::Succeeded, true, R"({"exe":"C:game.exe"})",
                    "Parâmetro inválido: executável ausente"},
        RefusalCase{"GraphicsNotAnExe", "graphics", S::Succeeded, true, R"({"exe":"C:\\Games\\game.bat"})",
                    "Parâmetro inválido: executável ausente"},
        RefusalCase{"GraphicsWithoutExe", "graphics", S::Succeeded, true, R"({"value":"GpuPreference=1;"})",
                    "Parâmetro inválido: executável ausente"},
        RefusalCase{"StartupWithoutId", "startup", S::Succeeded, true, R"({"value":[1]})",
                    "Parâmetro inválido: missing field `id`"},
        RefusalCase{"StartupShortArray", "startup", S::Succeeded, true, R"(["user_run|Steam"])",
                    "Parâmetro inválido: invalid length 1, expected struct ApprovedBackup with 2 elements"},
        RefusalCase{"StartupEntryGone", "startup", S::Succeeded, true, R"({"id":"user_run|Gone","value":null})",
                    "Não encontrado: entrada de inicialização 'user_run|Gone'"}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return i.param.name; });

// ---- journal first, then change ------------------------------------------------------------

// Runs `sql` on the database file through a connection of its own.
void run_sql(const fs::path& db_path, const std::string& sql) {
    // Opens a connection of its own. A trigger created here lives in the database file, so the
    // store's connection is bound by it too.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path.string().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // Closing releases the file before the store writes again.
    sqlite3_close(db);
}

// Makes the journal refuse some writes, as a full or read-only disk would:
// the planned row, or the finished one (the state a kill right after the
// change leaves, since the finished row is never written then).
void refuse_journal_writes(const fs::path& db_path, std::string_view when) {
    // `when` completes the WHEN clause, so "= 'planned'" refuses only the planned insert.
    // RAISE(ABORT) fails that insert with the given message, which the store then reports as a
    // database error.
    run_sql(db_path, fmt::format("CREATE TRIGGER refuse BEFORE INSERT ON operations WHEN NEW.status {} "
                                 "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;",
                                 when));
}

// The approval bytes SetUp seeds for the first Run entry, compared whole after each undo.
const std::vector<std::uint8_t> kSteamApproval = {6, 0, 0, 0, 0xaa, 0xbb, 0xcc, 0xdd, 0, 0x11, 0x22, 0x33};

// The undo is recorded before it is made: a row that cannot be marked leaves
// the machine as it is and the row undoable.
TEST_F(Rollback, AnUndoTheJournalCannotRecordIsNotMade) {
    // The trigger refuses every update, so the undo fails at marking its row. Because that marking
    // comes before the machine is touched, the scheme stays Balanced and the row stays Succeeded.
    const std::string id = row("power", S::Succeeded, true, R"({"guid":")" + kHigh + R"("})");
    run_sql(base_ / "ardentwave.db",
            "CREATE TRIGGER refuse BEFORE UPDATE ON operations BEGIN SELECT RAISE(ABORT, 'database is locked'); END;");
    auto undone = rollback_operation(ctx_, id);
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error().display(), "Banco de dados: database is locked");
    EXPECT_EQ(power_->active, kBalanced);
    EXPECT_EQ(read(id).status, S::Succeeded);
}

TEST_F(Rollback, AChangeWhosePlannedRowCannotBeWrittenIsNotMade) {
    // Only the planned insert is refused. The toggle journals before it writes, so the approval
    // bytes stay as seeded, the journal stays empty and the error kind is Db.
    refuse_journal_writes(base_ / "ardentwave.db", "= 'planned'");
    const auto op = startup::startup_set_operation(*ctx_.store, ctx_.startup, "user_run|Steam", false);
    ASSERT_FALSE(op);
    EXPECT_EQ(op.error().kind(), ErrorKind::Db);
    EXPECT_EQ(approval(win::Hive::CurrentUser, "Run", "Steam"), kSteamApproval);
    EXPECT_TRUE(ctx_.store->list_operations(10)->empty());
}

TEST_F(Rollback, AChangeInterruptedAfterItWasMadeIsReportedAndUndoneFromItsPlannedRow) {
    // Planned inserts pass and any other status is refused, so the change is made but its finished
    // row never lands.
    refuse_journal_writes(base_ / "ardentwave.db", "!= 'planned'");
    store::Unrecorded unrecorded;
    // Passing unrecorded lets the call answer success while noting that the finished row is
    // missing.
    const auto op = startup::startup_set_operation(*ctx_.store, ctx_.startup, "user_run|Steam", false, {}, &unrecorded);
    // Made, and answered as made; never "succeeded" without saying the row is missing.
    ASSERT_TRUE(op) << op.error().display();
    EXPECT_TRUE(unrecorded.noted());
    // The disabled value depends on the fixture's now_, the time the change was made.
    EXPECT_EQ(approval(win::Hive::CurrentUser, "Run", "Steam"), startup::startup_approved_disabled_value(now_));

    // The next start finds the row planned and says it was interrupted.
    const auto rows = *ctx_.store->list_operations(10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, S::Planned);
    // Marking interrupted counts this one row and sets its message, yet leaves it Planned so it
    // can still be undone.
    EXPECT_EQ(*ctx_.store->mark_interrupted_operations("interrompida", "interrompida de vez"), 1u);
    EXPECT_EQ(read(rows[0].id).message, "interrompida");
    EXPECT_EQ(read(rows[0].id).status, S::Planned);

    // The planned row already holds the previous approval bytes, so undoing it puts them back.
    ASSERT_TRUE(rollback_operation(ctx_, rows[0].id));
    EXPECT_EQ(approval(win::Hive::CurrentUser, "Run", "Steam"), kSteamApproval);
}

TEST_F(Rollback, AChangeInterruptedBeforeItWasMadeIsUndoneWithoutHarm) {
    // The row as the journal writes it before the change; the change never ran.
    const std::string id = row("startup", S::Planned, true,
                               R"({"id":"user_run|Steam","value":[6,0,0,0,170,187,204,221,0,17,34,51]})");
    // Writing back bytes already present changes nothing on the machine, and the row still ends
    // RolledBack.
    ASSERT_TRUE(rollback_operation(ctx_, id));
    EXPECT_EQ(approval(win::Hive::CurrentUser, "Run", "Steam"), kSteamApproval);
    EXPECT_EQ(read(id).status, S::RolledBack);
}

TEST_F(Rollback, AnUnknownIdIsNotFound) {
    // A well-shaped id with no row gives NotFound, and the text names the id.
    const auto r = rollback_operation(ctx_, "op-1-2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(r.error().display(), "Não encontrado: operação op-1-2");
}

// ---- restores ---------------------------------------------------------------------------------

TEST_F(Rollback, APowerRowMakesItsSchemeActiveAndLeavesTheOverlayWhenBothAreThere) {
    // The row's guid is lower-cased; the undo still activates the installed scheme. Because a guid
    // is present, the overlay in the row is not applied.
    const std::string id =
        row("power", S::Succeeded, true, R"({"guid":")" + ascii_lower(kHigh) + R"(","overlay":")" + kBestPerformance + R"("})");
    log::CaptureSink sink;
    ASSERT_TRUE(rollback_operation(ctx_, id));
    EXPECT_EQ(power_->active, kHigh);
    EXPECT_EQ(power_->switches, std::vector<std::string>{kHigh}) << "the overlay is left as it is";
    const auto after = read(id);
    EXPECT_EQ(after.status, S::RolledBack);
    EXPECT_EQ(after.message, "Revertido pelo usuário");
    // Only status and message change; description, duration and start time stay as written.
    EXPECT_EQ(after.description, "d");
    EXPECT_EQ(after.duration_ms, 12);
    EXPECT_EQ(after.started_at, 1700000000000);
    // Exactly one log record, under the aw_optimize target, whose fields are the message and the
    // op id.
    ASSERT_EQ(sink.records().size(), 1u);
    EXPECT_EQ(sink.records()[0].target, "aw_optimize");
    EXPECT_EQ(sink.records()[0].fields_json, R"({"message":"operação revertida","op_id":")" + id + R"("})");

    // A second undo is refused because the row is now RolledBack.
    const auto again = rollback_operation(ctx_, id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(), "Parâmetro inválido: operação está em estado RolledBack");
}

TEST_F(Rollback, APowerRowWithOnlyAnOverlaySetsThatOverlay) {
    // With guid null the overlay alone is set: the fake records it in switches and the active
    // scheme stays Balanced.
    const std::string id = row("power", S::Succeeded, true, R"({"guid":null,"overlay":")" + kBestPerformance + R"("})");
    ASSERT_TRUE(rollback_operation(ctx_, id));
    EXPECT_EQ(power_->switches, std::vector<std::string>{kBestPerformance});
    EXPECT_EQ(power_->active, kBalanced);
}

TEST_F(Rollback, AGraphicsRowWritesThePreferenceBackOrDeletesIt) {
    // An upper-case path and extension still pass the .exe check.
    const std::string upper = "D:\\Jogos\\CYBERPUNK.EXE";
    const std::string write = row("graphics", S::Succeeded, true,
                                  json{{"exe", upper}, {"value", "GpuPreference=1;"}}.dump());
    ASSERT_TRUE(rollback_operation(ctx_, write)) << "an upper-case EXE is accepted";
    EXPECT_EQ(gpu(upper), "GpuPreference=1;");

    // A null value means the executable had no preference before, so the undo deletes it.
    const std::string remove = row("graphics", S::Succeeded, true, json{{"exe", kGame}, {"value", nullptr}}.dump());
    ASSERT_TRUE(rollback_operation(ctx_, remove));
    EXPECT_EQ(gpu(kGame), std::nullopt);
    EXPECT_EQ(read(remove).status, S::RolledBack);
}

TEST_F(Rollback, AStartupToggleIsUndoneToTheExactPreviousBytesOnce) {
    // The toggle journals its own before value. Undoing restores those twelve bytes exactly, and
    // only once.
    auto op = startup::startup_set_operation(*ctx_.store, ctx_.startup, "user_run|Steam", false);
    ASSERT_TRUE(op) << op.error().display();
    EXPECT_EQ(approval(win::Hive::CurrentUser, "Run", "Steam"), startup::startup_approved_disabled_value(now_));

    ASSERT_TRUE(rollback_operation(ctx_, op->id));
    EXPECT_EQ(approval(win::Hive::CurrentUser, "Run", "Steam"),
              std::vector<std::uint8_t>({6, 0, 0, 0, 0xaa, 0xbb, 0xcc, 0xdd, 0, 0x11, 0x22, 0x33}));
    const auto second = rollback_operation(ctx_, op->id);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().display(), "Parâmetro inválido: operação está em estado RolledBack");
}

TEST_F(Rollback, AStartupToggleOfAnEntryWithoutApprovalValueIsUndoneByDeletingIt) {
    // The second entry has no approval value, so its backup holds null. The undo deletes the
    // value, and the entry reads as enabled again.
    auto op = startup::startup_set_operation(*ctx_.store, ctx_.startup, "user_run|Fresh", false);
    ASSERT_TRUE(op);
    EXPECT_EQ(to_compact(op->before), R"({"id":"user_run|Fresh","value":null})");
    ASSERT_TRUE(rollback_operation(ctx_, op->id));
    EXPECT_EQ(approval(win::Hive::CurrentUser, "Run", "Fresh"), std::nullopt);
    EXPECT_TRUE(startup::find_startup_entry(ctx_.startup, "user_run|Fresh")->enabled);
}

TEST_F(Rollback, TheArrayFormOfABackupIsRestoredToo) {
    // A backup may also be a two-element [id, bytes] array. The restore writes those bytes, which
    // the test expects to equal the enabled value.
    const std::string id = row("startup", S::Succeeded, true, R"(["user_run|Steam",[2,0,0,0,0,0,0,0,0,0,0,0]])");
    ASSERT_TRUE(rollback_operation(ctx_, id));
    EXPECT_EQ(approval(win::Hive::CurrentUser, "Run", "Steam"), startup::startup_approved_enabled_value());
}

TEST_F(Rollback, AFailedRestoreKeepsTheRowSucceededForAnotherTry) {
    // The row's scheme is not installed, so the restore fails and the row keeps Succeeded with its
    // message. Once the fake lists that scheme, the same row undoes.
    const std::string id =
        row("power", S::Succeeded, true, R"({"guid":"A1841308-3541-4FAB-BC81-F71556F20B4A"})", "Plano alterado");
    ASSERT_FALSE(rollback_operation(ctx_, id));
    EXPECT_EQ(read(id).status, S::Succeeded);
    EXPECT_EQ(read(id).message, "Plano alterado");
    power_->schemes.push_back({"A1841308-3541-4FAB-BC81-F71556F20B4A", "Economia de energia"});
    ASSERT_TRUE(rollback_operation(ctx_, id));
    EXPECT_EQ(read(id).status, S::RolledBack);
}

// ---- two changes of one item -----------------------------------------------------------------

const std::string kUltimate(win::kSchemeUltimatePerformance);
// Has no GPU preference at first, so a change to it starts from nothing and its first before value
// is null.
const std::string kFreshGame = "C:\\Games\\Fresh\\fresh.exe";  // no preference text at first

// What the undos below may touch, read back as one value.
struct MachineState {
    // Approval bytes of the first Run entry, absent when it has no value.
    std::optional<std::vector<std::uint8_t>> steam;
    std::optional<std::string> fresh_game;
    std::string scheme;
    std::optional<std::string> overlay;
    // Defaulted equality compares all four fields, so one check covers every item an undo here may
    // touch.
    friend bool operator==(const MachineState&, const MachineState&) = default;
};
// Prints a state for failure messages, with "none" for absent values.
void PrintTo(const MachineState& m, std::ostream* os) {
    *os << "steam=" << (m.steam ? to_compact(json(*m.steam)) : "none") << " fresh=" << m.fresh_game.value_or("none")
        << " scheme=" << m.scheme << " overlay=" << m.overlay.value_or("none");
}

// Writes each change the way its writer in the program does, and keeps the
// row's id and description.
class UndoOrderFixture : public Rollback {
protected:
    // Adds a third scheme so two profile switches can differ, and wires an execute context to the
    // same store and to the monitor's clock. Its startup services act on the fixture's startup
    // context, so a plan execution changes the same registry.
    void SetUp() override {
        Rollback::SetUp();
        power_->schemes.push_back({kUltimate, "Desempenho máximo"});
        exec_.monitor = monitor_.shared;
        exec_.store = ctx_.store;
        exec_.clock = monitor_.clock;
        exec_.services.disable_startup = [this](std::string_view id) {
            return startup::set_startup_enabled(ctx_.startup, id, false);
        };
        exec_.services.read_startup_backup = [this](std::string_view id) {
            return startup::read_startup_backup(ctx_.startup, id);
        };
    }

public:
    // Reads all four items at once, for comparing states before and after.
    MachineState machine() {
        return {approval(win::Hive::CurrentUser, "Run", "Steam"), gpu(kFreshGame), power_->active, power_->overlay};
    }

    // The toggle journals itself. On failure the test is marked failed and an empty record is
    // returned so the caller can go on.
    store::OperationRecord startup_toggle(bool enabled) {
        auto op = startup::startup_set_operation(*ctx_.store, ctx_.startup, "user_run|Steam", enabled);
        EXPECT_TRUE(op) << op.error().display();
        return op ? *op : store::OperationRecord{};
    }

    // One plan with one action: Steam no longer starts with Windows.
    store::OperationRecord plan_disables_steam() {
        // A reversible disable action, run through execute_plan with only its own id selected. The
        // returned row is the one that execution journalled.
        PlanAction a;
        a.id = new_id("act");
        a.title = "Não iniciar Steam com o Windows";
        a.kind = DisableStartupKind{"user_run|Steam", "Steam"};
        a.reversible = true;
        OptimizationPlan plan;
        plan.id = new_id("plan");
        plan.created_at = monitor_.clock->wall;
        plan.actions = {a};
        CancelFlag cancel;
        auto run = execute_plan(plan, exec_, std::vector<std::string>{a.id}, cancel);
        EXPECT_TRUE(run && run->completed.size() == 1u);
        // Nothing completed means no row to read, so an empty record comes back instead of
        // indexing an empty list.
        if (!run || run->completed.empty()) return {};
        return read(*run->completed[0].op_id);
    }

    // As the game booster switches one setting of a game's executable.
    store::OperationRecord graphics(std::string_view key, std::optional<std::string_view> value, std::string label) {
        // The new text is the earlier text with only `key` changed or removed. before holds the
        // whole earlier text, or null, and is journalled before the registry is touched.
        const auto earlier = gpu(kFreshGame);
        const std::string next = win::compose_preference_text(earlier, key, value);
        store::OperationSpec planned;
        planned.category = "graphics";
        planned.description = "Fresh: " + label;
        planned.before = ordered_json{{"exe", kFreshGame}, {"value", earlier ? ordered_json(*earlier) : ordered_json()}};
        planned.reversible = true;
        auto pending = ctx_.store->begin_operation(planned);
        EXPECT_TRUE(pending);
        // An empty composed text deletes the preference instead of writing an empty string.
        EXPECT_TRUE(win::set_gpu_preference(*registry_, kFreshGame,
                                            next.empty() ? std::nullopt : std::optional<std::string_view>(next)));
        ordered_json after = ordered_json::object();
        after["value"] = next.empty() ? ordered_json() : ordered_json(next);
        return store::SnapshotStore::finish_operation(std::move(*pending), S::Succeeded, std::move(after), std::nullopt);
    }

    // A startup toggle made whose finished row was never written (the program
    // ended right after the change), as the next start finds it.
    store::OperationRecord interrupted_startup_toggle() {
        // The previous approval value reaches the callback before the write, so the planned row
        // holding it is begun there. The row is never finished, and it is then marked interrupted
        // as a restart would mark it.
        store::OperationSpec planned;
        planned.category = "startup";
        planned.description = "Desabilitar Steam na inicialização";
        planned.reversible = true;
        std::optional<store::PendingOperation> pending;
        EXPECT_TRUE(startup::set_startup_enabled(ctx_.startup, "user_run|Steam", false,
                                                 [&](const startup::ApprovedBackup& previous) -> Result<void> {
                                                     planned.before = ordered_json(startup::approved_backup_json(previous));
                                                     auto begun = ctx_.store->begin_operation(planned);
                                                     // A begin that fails is handed back as the
                                                     // callback's error.
                                                     if (!begun) return fail(std::move(begun.error()));
                                                     pending = std::move(*begun);
                                                     return {};
                                                 }));
        EXPECT_TRUE(pending);
        EXPECT_TRUE(ctx_.store->mark_interrupted_operations("Interrompida", "Interrompida de vez"));
        return pending ? read(pending->record.id) : store::OperationRecord{};
    }

    // As a work profile switches the power scheme.
    store::OperationRecord profile_power(const std::string& guid) {
        // before is the scheme active right now. The description keeps the first eight characters
        // of the new GUID.
        store::OperationSpec planned;
        planned.category = "power";
        planned.description = "Perfil Foco: plano de energia " + guid.substr(0, 8);
        planned.before = ordered_json{{"guid", power_->active}};
        planned.reversible = true;
        auto pending = ctx_.store->begin_operation(planned);
        EXPECT_TRUE(pending);
        EXPECT_TRUE(win::set_active_power_scheme(*power_, guid));
        return store::SnapshotStore::finish_operation(std::move(*pending), S::Succeeded, ordered_json{{"guid", guid}},
                                                      std::nullopt);
    }

protected:
    // Supplies the shared monitor state and the clock that plan execution uses.
    testing::TestMonitor monitor_;
    ExecuteContext exec_;
};

using Change = std::function<store::OperationRecord(UndoOrderFixture&)>;

struct PairCase {
    std::string name;
    Change first;
    Change second;
    // Whether the older change touches what the newer one changed again, so
    // that undoing it first must be refused.
    bool overlapping;
};
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class UndoOrder : public UndoOrderFixture, public ::testing::WithParamInterface<PairCase> {};

// Undoing the newest first must bring all four items back to their starting state and end both
// rows RolledBack.
TEST_P(UndoOrder, NewestFirstRestoresTheMachineExactly) {
    const MachineState before = machine();
    const auto older = GetParam().first(*this);
    // Requiring the first change to have an effect keeps a do-nothing change from passing
    // trivially.
    ASSERT_NE(machine(), before);
    const auto newer = GetParam().second(*this);

    ASSERT_TRUE(rollback_operation(ctx_, newer.id));
    ASSERT_TRUE(rollback_operation(ctx_, older.id));
    EXPECT_EQ(machine(), before);
    EXPECT_EQ(read(older.id).status, S::RolledBack);
    EXPECT_EQ(read(newer.id).status, S::RolledBack);
}

// When the changes overlap, the older undo is refused with the newer row's description, and
// neither the machine nor the older row's status or message moves. Otherwise the older undo
// restores only its own setting, and the newer undo follows.
TEST_P(UndoOrder, OldestFirstIsRefusedWhileTheNewerChangeStandsOrRestoresOnlyItsOwnSetting) {
    const MachineState before = machine();
    const auto older = GetParam().first(*this);
    const auto newer = GetParam().second(*this);
    const MachineState changed = machine();

    const auto undo_older = rollback_operation(ctx_, older.id);
    if (GetParam().overlapping) {
        ASSERT_FALSE(undo_older) << "never \"rolled back\" while the newer change still stands";
        EXPECT_EQ(undo_older.error().display(),
                  "Desfaça antes a mudança mais recente deste item: " + newer.description + ".");
        EXPECT_EQ(machine(), changed);
        const auto row = read(older.id);
        EXPECT_EQ(row.status, S::Succeeded);
        EXPECT_EQ(row.message, older.message);

        // In the order it names, both go back.
        ASSERT_TRUE(rollback_operation(ctx_, newer.id));
        ASSERT_TRUE(rollback_operation(ctx_, older.id));
    } else {
        ASSERT_TRUE(undo_older) << undo_older.error().display();
        ASSERT_TRUE(rollback_operation(ctx_, newer.id));
    }
    EXPECT_EQ(machine(), before);
    EXPECT_EQ(read(older.id).status, S::RolledBack);
    EXPECT_EQ(read(newer.id).status, S::RolledBack);
}

// Only the first pair does not overlap: it changes two different keys of one executable's
// preference text. The same key on then off, one entry toggled twice even to the same value, two
// plans, a plan then the user, and two profile scheme switches all overlap.
INSTANTIATE_TEST_SUITE_P(
    Pairs, UndoOrder,
    ::testing::Values(
        PairCase{"GameGpuThenWindowed",
                 [](UndoOrderFixture& f) { return f.graphics("GpuPreference", "2", "GPU de alto desempenho"); },
                 [](UndoOrderFixture& f) {
                     return f.graphics("SwapEffectUpgradeEnable", "1", "otimização para jogos em janela ativada");
                 },
                 false},
        PairCase{"GameGpuOnThenOff",
                 [](UndoOrderFixture& f) { return f.graphics("GpuPreference", "2", "GPU de alto desempenho"); },
                 [](UndoOrderFixture& f) {
                     return f.graphics("GpuPreference", std::nullopt, "GPU padrão do Windows");
                 },
                 true},
        PairCase{"StartupDisabledThenEnabled", [](UndoOrderFixture& f) { return f.startup_toggle(false); },
                 [](UndoOrderFixture& f) { return f.startup_toggle(true); }, true},
        PairCase{"StartupDisabledTwice", [](UndoOrderFixture& f) { return f.startup_toggle(false); },
                 [](UndoOrderFixture& f) { return f.startup_toggle(false); }, true},
        PairCase{"TwoPlansDisableOneEntry", [](UndoOrderFixture& f) { return f.plan_disables_steam(); },
                 [](UndoOrderFixture& f) { return f.plan_disables_steam(); }, true},
        PairCase{"PlanDisablesThenUserEnables", [](UndoOrderFixture& f) { return f.plan_disables_steam(); },
                 [](UndoOrderFixture& f) { return f.startup_toggle(true); }, true},
        PairCase{"TwoProfilesSwitchThePowerScheme", [](UndoOrderFixture& f) { return f.profile_power(kHigh); },
                 [](UndoOrderFixture& f) { return f.profile_power(kUltimate); }, true}),
    [](const ::testing::TestParamInfo<PairCase>& i) { return i.param.name; });

// ---- an undo cut short ------------------------------------------------------------------------

// The program ends at a step of the undo (the probe throws, as a kill leaves
// nothing after it), then starts again.
struct Killed {};

struct CutCase {
    std::string name;
    Change change;
    std::string step;  // "marked": before the item is touched; "restored": after it
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutUndo : public UndoOrderFixture, public ::testing::WithParamInterface<CutCase> {};

// The probe throws at the named step, leaving the row RollingBack as a kill there would.
TEST_P(CutUndo, LeavesAHistoryThatAgreesWithTheMachineAndAnUndoNotMadeCanBeMade) {
    const MachineState before = machine();
    const auto op = GetParam().change(*this);
    const auto row_before = read(op.id);
    ASSERT_NE(machine(), before);

    // The probe is set on a copy of the context, so later undos through ctx_ run without it.
    RollbackContext cut = ctx_;
    cut.step_probe = [&](std::string_view step) {
        if (step == GetParam().step) throw Killed{};
    };
    EXPECT_THROW((void)rollback_operation(cut, op.id), Killed);
    EXPECT_EQ(read(op.id).status, S::RollingBack);

    // The next start looks at the item, ends the row either way and tells
    // the user which.
    const auto notes = finish_interrupted_undos(ctx_);
    ASSERT_EQ(notes.size(), 1u);
    // The note says the undo was completed when the item had been restored, and that it can be
    // made again otherwise.
    EXPECT_NE(notes[0].find(GetParam().step == "restored" ? "foi concluída" : "pode ser feita de novo"),
              std::string::npos)
        << notes[0];
    // Whether the item is back in its earlier state decides how the row ends. It becomes
    // RolledBack with the usual message, or returns to its status and message from before the
    // undo.
    const bool undone = machine() == before;
    EXPECT_EQ(undone, GetParam().step == "restored");
    const auto row = read(op.id);
    if (undone) {
        EXPECT_EQ(row.status, S::RolledBack);
        EXPECT_EQ(row.message, "Revertido pelo usuário");
    } else {
        EXPECT_EQ(row.status, row_before.status);
        EXPECT_EQ(row.message, row_before.message);
        // A row put back this way can be undone normally afterwards.
        ASSERT_TRUE(rollback_operation(ctx_, op.id)) << "the undo is made after the next start";
        EXPECT_EQ(read(op.id).status, S::RolledBack);
        EXPECT_EQ(machine(), before);
    }
    // Nothing is left under way, and a second pass finds nothing to report.
    EXPECT_TRUE(ctx_.store->list_undos_under_way()->empty());
    EXPECT_TRUE(finish_interrupted_undos(ctx_).empty());
}

// The next start meets a database it cannot write (another program holds
// it): the row stays under way, the note says it waits, and the undo asked
// again ends it as that start would have, and makes it when it was not made.
TEST_P(CutUndo, AnUndoTheNextStartCannotEndIsEndedWhenAskedAgain) {
    // The same cut, but the next start cannot update the row, so it stays RollingBack and the note
    // points to the history. Once the lock is dropped, asking again ends the row as that start
    // would have, restoring the item if the cut came before the restore.
    const MachineState before = machine();
    const auto op = GetParam().change(*this);
    RollbackContext cut = ctx_;
    cut.step_probe = [&](std::string_view step) {
        if (step == GetParam().step) throw Killed{};
    };
    EXPECT_THROW((void)rollback_operation(cut, op.id), Killed);

    run_sql(base_ / "ardentwave.db",
            "CREATE TRIGGER refuse BEFORE UPDATE ON operations BEGIN SELECT RAISE(ABORT, 'database is locked'); END;");
    const auto notes = finish_interrupted_undos(ctx_);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "A reversão de \"" + op.description +
                            "\" ficou pendente: o histórico não pôde ser atualizado agora; use \"Reverter\" em "
                            "Histórico para concluí-la.");
    EXPECT_EQ(read(op.id).status, S::RollingBack);
    run_sql(base_ / "ardentwave.db", "DROP TRIGGER refuse");

    const auto undone = rollback_operation(ctx_, op.id);
    ASSERT_TRUE(undone) << undone.error().display();
    EXPECT_EQ(read(op.id).status, S::RolledBack);
    EXPECT_EQ(read(op.id).message, "Revertido pelo usuário");
    EXPECT_EQ(machine(), before);
    EXPECT_TRUE(ctx_.store->list_undos_under_way()->empty());
}

// Four kinds of change, each cut before and after the restore, give eight cases with names like
// "PowerSchemeAfterTheRestore".
std::vector<CutCase> cut_cases() {
    const std::vector<std::pair<std::string, Change>> changes = {
        {"Startup", [](UndoOrderFixture& f) { return f.startup_toggle(false); }},
        {"PowerScheme", [](UndoOrderFixture& f) { return f.profile_power(kHigh); }},
        {"GraphicsSetting",
         [](UndoOrderFixture& f) { return f.graphics("GpuPreference", "2", "GPU de alto desempenho"); }},
        // Made, and never finished: its row left planned, told interrupted at the next start.
        {"InterruptedStartup", [](UndoOrderFixture& f) { return f.interrupted_startup_toggle(); }},
    };
    std::vector<CutCase> out;
    for (const auto& [name, change] : changes)
        for (const std::string step : {"marked", "restored"})
            out.push_back({name + (step == "marked" ? "BeforeTheRestore" : "AfterTheRestore"), change, step});
    return out;
}

// ValuesIn takes the built list, and each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(KillPoints, CutUndo, ::testing::ValuesIn(cut_cases()),
                         [](const ::testing::TestParamInfo<CutCase>& i) { return i.param.name; });

// The item was put back and the row cannot say so: the answer says the undo
// was made, and the next start ends the row as undone.
TEST_F(UndoOrderFixture, AnUndoMadeThatTheHistoryCannotRecordIsEndedAtTheNextStart) {
    // Only the update to 'rolled_back' is refused, so marking the row under way and the restore
    // both succeed. The answer is success with a text saying the history could not record it, and
    // the row stays RollingBack until the next start ends it.
    const MachineState before = machine();
    const auto op = startup_toggle(false);
    run_sql(base_ / "ardentwave.db",
            "CREATE TRIGGER refuse BEFORE UPDATE ON operations WHEN NEW.status = 'rolled_back' "
            "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;");
    const auto undone = rollback_operation(ctx_, op.id);
    ASSERT_TRUE(undone) << undone.error().display();
    EXPECT_EQ(undone->text(), "A mudança foi desfeita, mas o histórico não pôde registrar isso (disk I/O error).");
    EXPECT_EQ(machine(), before);
    EXPECT_EQ(read(op.id).status, S::RollingBack);
    run_sql(base_ / "ardentwave.db", "DROP TRIGGER refuse");
    EXPECT_EQ(finish_interrupted_undos(ctx_).size(), 1u);
    EXPECT_EQ(read(op.id).status, S::RolledBack);
    EXPECT_EQ(machine(), before);
}

// A change made outside the history since: the undo would wipe it out unseen.
TEST_F(UndoOrderFixture, AnItemChangedOutsideTheHistoryIsNotUndone) {
    // Each item is changed again after its journalled change, directly and outside the journal:
    // the entry re-enabled, the scheme set back to Balanced, the preference text replaced.
    const auto disabled = startup_toggle(false);
    ASSERT_TRUE(startup::restore_startup_approved(ctx_.startup, {"user_run|Steam", startup::startup_approved_enabled_value()}));
    const auto power = profile_power(kHigh);
    ASSERT_TRUE(win::set_active_power_scheme(*power_, kBalanced));
    const auto gpu_on = graphics("GpuPreference", "2", "GPU de alto desempenho");
    ASSERT_TRUE(win::set_gpu_preference(*registry_, kFreshGame, "GpuPreference=1;"));
    const MachineState changed = machine();

    // Every undo is refused with the same text, each row stays Succeeded, and the machine keeps
    // the outside changes.
    for (const auto* op : {&disabled, &power, &gpu_on}) {
        const auto undo = rollback_operation(ctx_, op->id);
        ASSERT_FALSE(undo) << op->category;
        EXPECT_EQ(undo.error().display(), "Este item já não está como esta mudança o deixou (foi alterado depois, "
                                          "fora do histórico); nada foi desfeito.");
        EXPECT_EQ(read(op->id).status, S::Succeeded);
    }
    EXPECT_EQ(machine(), changed);
}

// Another setting of the same executable changed since: the undo leaves it.
TEST_F(UndoOrderFixture, AGraphicsUndoRestoresOnlyItsOwnSetting) {
    // Starts with another setting and a lower-case spelling of the key followed by a space.
    // Composing replaces that key whatever its case, giving "Outra=valor;GpuPreference=2;".
    ASSERT_TRUE(win::set_gpu_preference(*registry_, kFreshGame, "gpupreference=1; Outra=valor;"));
    const auto gpu_on = graphics("GpuPreference", "2", "GPU de alto desempenho");
    EXPECT_EQ(gpu(kFreshGame), "Outra=valor;GpuPreference=2;");
    // Another key is added outside the journal. Since only the undo's own key is compared, this
    // does not count as a change to this item.
    ASSERT_TRUE(win::set_gpu_preference(*registry_, kFreshGame, "Outra=valor;GpuPreference=2;SwapEffectUpgradeEnable=1;"));
    // The undo removes only its own key and puts the earlier entry back at the end, spelled as it
    // was: "Outra=valor;SwapEffectUpgradeEnable=1;gpupreference=1;".
    ASSERT_TRUE(rollback_operation(ctx_, gpu_on.id));
    EXPECT_EQ(gpu(kFreshGame), "Outra=valor;SwapEffectUpgradeEnable=1;gpupreference=1;");
}

// ---- absolute paths ---------------------------------------------------------------------------

struct PathCase {
    std::string name;
    std::string path;
    bool absolute;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class AbsolutePath : public ::testing::TestWithParam<PathCase> {};

// A drive letter counts only with a separator after the colon, either slash. A network path needs
// both server and share, and a verbatim-prefixed path is absolute. A rooted path without a drive,
// a relative path and empty text are not.
TEST_P(AbsolutePath, NeedsADriveOrNetworkPrefixAndASeparatorOrAVerbatimPrefix) {
    EXPECT_EQ(is_absolute_windows_path(GetParam().path), GetParam().absolute);
}

INSTANTIATE_TEST_SUITE_P(Cases, AbsolutePath,
                         ::testing::Values(PathCase{"Drive", "C:\\g.exe", true}, PathCase{"DriveSlash", "d:/g.exe", true},
                                           PathCase{"DriveRelative", "C:g.exe", false},
                                           PathCase{"Network", "\\\\server\\share\\g.exe", true},
                                           PathCase{"NetworkWithoutShare", "\\\\server\\g.exe", false},
                                           PathCase{"Verbatim", "\\\\?\\C:\\g.exe", true},
                                           PathCase{"RootOnly", "\\Games\\g.exe", false},
                                           PathCase{"Relative", "Games\\g.exe", false}, PathCase{"Empty", "", false}),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return i.param.name; });

}  // namespace
}  // namespace aw::optimize
