// Listing the five sources and switching entries through their approval
// values, over a registry document and real Startup folders.
#include <gtest/gtest.h>

#include <algorithm>

#include "aw/common/log.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/startup_machine.hpp"

namespace aw::startup {
namespace {

namespace fs = std::filesystem;
using test_support::StartupFixture;

// Document key for the per-user approval values of the Run source, written once and reused in
// SetUp.
const std::string kUserApproved = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

class Startup : public StartupFixture {
protected:
    // Builds a machine with three real executables and one directory named like an .exe, version
    // data for two of the executables, a registry document covering the Run, machine Run and
    // 32-bit Run keys with their approval keys, and items in both Startup folders.
    void SetUp() override {
        StartupFixture::SetUp();
        const std::string app = sys_->win("Program Files\\App\\App.EXE");
        const std::string onedrive = sys_->win("Users\\lucas\\AppData\\Local\\Microsoft\\OneDrive\\OneDrive.exe");
        file(app);
        file(sys_->win("Program Files\\Other\\tool.exe"));
        file(onedrive);
        // The FolderExe case expects this directory to give no publisher and an unknown signed
        // state, unlike tool.exe, which is a plain file without version data and reads as unsigned
        // (false).
        fs::create_directories(*sys_->local_path(sys_->win("Program Files\\Folder.exe")));
        // Keys are lower-cased paths. The three fields come back as publisher, description and
        // signed in the listing cases.
        files_->by_path[ascii_lower(onedrive)] = {"Microsoft Corporation", "Microsoft OneDrive", true};
        // A description made only of blanks: the listing expects nullopt here, not two spaces.
        files_->by_path[ascii_lower(app)] = {"App Makers", "  ", false};

        // Each registry key maps to an array of [name, type, data] triples, kept in the order the
        // listing test expects.
        json doc = json::object();
        // The unnamed default value is expected to be skipped: it is missing from the nine
        // registry ids listed in the order test.
        doc["HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"] = json::array({
            json::array({"", "REG_SZ", "ignored default"}),
            json::array({"OneDrive", "REG_SZ", "\"" + onedrive + "\" /background"}),
            json::array({"App", "REG_SZ", app + " /min"}),
            json::array({"Expanded", "REG_EXPAND_SZ", "  %ProgramFiles%\\Other\\tool.exe -x "}),
            json::array({"Undefined", "REG_SZ", "%UNDEFINED%\\app.exe"}),
            json::array({"Counter", "REG_DWORD", 5}),
            json::array({"Lines", "REG_MULTI_SZ", json::array({"a.exe", "b"})}),
            json::array({"FolderExe", "REG_SZ", "\"" + sys_->win("Program Files\\Folder.exe") + "\""}),
        });
        // Approval names are matched without regard to letter case, so the upper-case first name
        // governs the mixed-case Run value. The Counter approval is a DWORD 1 rather than binary,
        // and the listing expects that entry disabled. The Lines approval is empty and reads
        // enabled.
        doc[kUserApproved] = json::array({
            json::array({"ONEDRIVE", "REG_BINARY", "020000000000000000000000"}),
            json::array({"App", "REG_BINARY", "030000000000000000000000"}),
            json::array({"Expanded", "REG_BINARY", "060000000000000000000000"}),
            json::array({"Lines", "REG_BINARY", ""}),
            json::array({"Counter", "REG_DWORD", 1}),
        });
        doc["HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"] =
            json::array({json::array({"SecurityHealth", "REG_EXPAND_SZ", "%windir%\\system32\\SecurityHealthSystray.exe"})});
        doc["HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"] =
            json::array({json::array({"SecurityHealth", "REG_BINARY", "060000000000000000000000"})});
        doc["HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"] =
            json::array({json::array({"Updater", "REG_SZ", "C:\\x86\\upd.exe"})});
        // Run32 holds the approvals for the WOW6432Node Run key; 03 disables the entry there.
        doc["HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32"] =
            json::array({json::array({"Updater", "REG_BINARY", "030000000000000000000000"})});
        // The folder approval name is lower case, yet it disables the user folder item
        // OneDrive.lnk.
        doc["HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder"] =
            json::array({json::array({"onedrive.lnk", "REG_BINARY", "030000000000000000000000"})});
        make_context(doc);

        // desktop.ini in either folder and in any letter case is expected to be left out of the
        // listing. The Tools subdirectory becomes an entry, and the .lnk files become entries with
        // no exe.
        std::ofstream(user_folder() / "OneDrive.lnk") << "L";
        std::ofstream(user_folder() / "desktop.ini") << "[.ShellClassInfo]";
        fs::create_directories(user_folder() / "Tools");
        std::ofstream(common_folder() / "DESKTOP.INI") << "[.ShellClassInfo]";
        std::ofstream(common_folder() / "Logitech G HUB.lnk") << "L";
    }
};

// ---- listing -----------------------------------------------------------------------------

struct EntryCase {
    std::string id;
    std::string command;  // "" = not checked; "<folder>" = the item's full path
    std::optional<std::string> exe;  // "*" = not checked
    // nullopt where no version data was found for the executable.
    std::optional<std::string> publisher;
    std::optional<std::string> description;
    // nullopt when the signed state could not be determined, which differs from false.
    std::optional<bool> signed_;
    bool enabled;
    bool keep;
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.id; }

class StartupListing : public Startup, public ::testing::WithParamInterface<EntryCase> {};

// The entry is found by id, not by position. Every case also expects impact to hold the fixed
// not-measured text.
TEST_P(StartupListing, EachEntryIsBuiltFromItsSourceCommandAndApproval) {
    const EntryCase& p = GetParam();
    const auto list = list_startup_entries(ctx_);
    const StartupEntry* e = find(list, p.id);
    ASSERT_NE(e, nullptr) << p.id;
    // An empty command skips this check, for entries whose command holds a path that depends on
    // the machine.
    if (!p.command.empty()) {
        EXPECT_EQ(e->command, p.command);
    }
    // Comparing an optional with "*" is true unless it holds exactly that text, so a nullopt exe
    // still takes the check and must match nullopt.
    if (p.exe != "*") {
        EXPECT_EQ(e->exe, p.exe);
    }
    EXPECT_EQ(e->publisher, p.publisher);
    EXPECT_EQ(e->description, p.description);
    EXPECT_EQ(e->signed_, p.signed_);
    EXPECT_EQ(e->enabled, p.enabled);
    EXPECT_EQ(e->recommendation, p.keep ? kKeepRecommendation : kOptionalRecommendation);
    EXPECT_EQ(e->impact, "Não medido");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, StartupListing,
    ::testing::Values(
        EntryCase{"user_run|OneDrive", "", "*", "Microsoft Corporation", "Microsoft OneDrive", true, true, true},
        EntryCase{"user_run|App", "", "*", "App Makers", std::nullopt, false, false, false},
        EntryCase{"user_run|Expanded", "  %ProgramFiles%\\Other\\tool.exe -x ", "*", std::nullopt, std::nullopt, false,
                  true, false},
        EntryCase{"user_run|Undefined", "%UNDEFINED%\\app.exe", "%UNDEFINED%\\app.exe", std::nullopt, std::nullopt,
                  std::nullopt, true, false},
        EntryCase{"user_run|Counter", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false},
        EntryCase{"user_run|Lines", "a.exe\nb", "a.exe", std::nullopt, std::nullopt, std::nullopt, true, false},
        EntryCase{"user_run|FolderExe", "", "*", std::nullopt, std::nullopt, std::nullopt, true, false},
        EntryCase{"machine_run|SecurityHealth", "", "*", std::nullopt, std::nullopt, std::nullopt, true, true},
        EntryCase{"machine_run32|Updater", "", "C:\\x86\\upd.exe", std::nullopt, std::nullopt, std::nullopt, false,
                  false},
        EntryCase{"user_folder|OneDrive.lnk", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, true},
        EntryCase{"user_folder|Tools", "", "*", std::nullopt, std::nullopt, std::nullopt, true, false},
        EntryCase{"common_folder|Logitech G HUB.lnk", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true,
                  false}),
    [](const ::testing::TestParamInfo<EntryCase>& i) {
        std::string n = i.param.id;
        // Ids contain | and spaces, which gtest does not allow in test names, so each
        // non-alphanumeric character becomes _. For example, user_run|App becomes user_run_App.
        std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return n;
    });

// Registry sources come first: user Run, then machine Run, then machine 32-bit Run, each in
// document order. For the folder part the test pins only the number of user items and that the
// common item comes last.
TEST_F(Startup, SourcesComeInOrderAndTheirEntriesInRegistryOrder) {
    const auto list = list_startup_entries(ctx_);
    std::vector<std::string> ids;
    for (const auto& e : list) ids.push_back(e.id);
    // Nine registry entries: seven user Run values with the default value skipped, and one from
    // each machine key. The slice breaks if any of these counts changes.
    const std::vector<std::string> registry_part(ids.begin(), ids.begin() + 9);
    EXPECT_EQ(registry_part, (std::vector<std::string>{"user_run|OneDrive", "user_run|App", "user_run|Expanded",
                                                       "user_run|Undefined", "user_run|Counter", "user_run|Lines",
                                                       "user_run|FolderExe", "machine_run|SecurityHealth",
                                                       "machine_run32|Updater"}));
    const std::vector<std::string> folder_part(ids.begin() + 9, ids.end());
    // Two user items: the shortcut and the Tools directory, with desktop.ini left out.
    EXPECT_EQ(std::count_if(folder_part.begin(), folder_part.end(), [](const std::string& id) { return id.starts_with("user_folder|"); }), 2);
    EXPECT_EQ(folder_part.back(), "common_folder|Logitech G HUB.lnk");
    // ascii_lower lets this check also exclude the upper-case DESKTOP.INI in the common folder.
    EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](const std::string& id) { return ascii_lower(id).ends_with("desktop.ini"); }), 0);

    const StartupEntry* lnk = find(list, "user_folder|OneDrive.lnk");
    ASSERT_NE(lnk, nullptr);
    EXPECT_EQ(lnk->command, sys_->win("Users\\lucas\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\OneDrive.lnk"));
    EXPECT_EQ(lnk->source_label, "Pasta Inicializar (usuário)");
    EXPECT_FALSE(lnk->requires_admin);
    // Items of the common folder require elevation, while items of the user folder do not.
    EXPECT_TRUE(find(list, "common_folder|Logitech G HUB.lnk")->requires_admin);
    // Keys come in a fixed order, and absent optional fields are written as null rather than left
    // out. json(...).dump() produces the command with its backslashes escaped exactly as the
    // serializer would.
    const std::string expected =
        R"j({"id":"user_folder|OneDrive.lnk","name":"OneDrive.lnk","source":"user_folder",)j"
        R"j("source_label":"Pasta Inicializar (usuário)","command":)j" + json(lnk->command).dump() +
        R"j(,"exe":null,"publisher":null,"description":null,"signed":null,"enabled":false,)j"
        R"j("requires_admin":false,"recommendation":"Manter — segurança, driver, sincronização ou backup",)j"
        R"j("impact":"Não medido"})j";
    EXPECT_EQ(to_compact(startup_entry_json(*lnk)), expected);
}

TEST_F(Startup, UnreadableSourcesContributeNothing) {
    sys_->environment.clear();  // no APPDATA, no ProgramData
    // With no folder paths in the environment and no registry values, the listing is expected to
    // be empty rather than to fail.
    make_context(json::object());
    EXPECT_TRUE(list_startup_entries(ctx_).empty());
}

// ---- switching ------------------------------------------------------------------------------------

TEST_F(Startup, DisablingAndEnablingWriteTheTwelveByteValuesEvenWhenAlreadyInThatState) {
    // Collects the log records emitted while it lives, so the three switch messages below can be
    // counted and inspected.
    log::CaptureSink sink;
    // The backup carries the approval bytes as they were before the write (here the enabled form),
    // which is what restoring needs to undo the switch.
    auto backup = set_startup_enabled(ctx_, "user_run|OneDrive", false);
    ASSERT_TRUE(backup) << backup.error().display();
    EXPECT_EQ(backup->id, "user_run|OneDrive");
    EXPECT_EQ(backup->value, std::vector<std::uint8_t>({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The disabled bytes are expected to carry now_ as their time, so the exact value can be
    // predicted.
    EXPECT_EQ(approval(win::Hive::CurrentUser, "Run", "OneDrive"), startup_approved_disabled_value(now_));
    EXPECT_FALSE(find(list_startup_entries(ctx_), "user_run|OneDrive")->enabled);

    // Disabling an entry that is already disabled still succeeds and writes the value again.
    ASSERT_TRUE(set_startup_enabled(ctx_, "user_run|OneDrive", false));
    EXPECT_EQ(approval(win::Hive::CurrentUser, "Run", "OneDrive"), startup_approved_disabled_value(now_));

    // An entry with no approval value gets the 12-byte enabled value written, although a missing
    // value already reads as enabled. Its backup value is nullopt, so restoring it deletes the
    // value.
    auto again = set_startup_enabled(ctx_, "user_run|Undefined", true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value, std::nullopt) << "it had no approval value";
    EXPECT_EQ(approval(win::Hive::CurrentUser, "Run", "Undefined"), startup_approved_enabled_value());

    // Three successful calls give three records; the first record's fields carry the id and the
    // requested state.
    ASSERT_EQ(sink.count("inicialização alterada"), 3u);
    EXPECT_EQ(sink.records()[0].target, "aw_startup");
    EXPECT_EQ(sink.records()[0].fields_json,
              R"({"message":"inicialização alterada","id":"user_run|OneDrive","enabled":false})");
}

// The refusal names the entry and its source label. The approval bytes are compared before and
// after to show that no write happened.
TEST_F(Startup, AMachineEntryIsRefusedWithoutElevationBeforeTheRegistryIsTouched) {
    const auto before = approval(win::Hive::LocalMachine, "Run", "SecurityHealth");
    auto r = set_startup_enabled(ctx_, "machine_run|SecurityHealth", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "Requer privilégio de administrador: SecurityHealth está em Registro (todos os usuários)");
    EXPECT_EQ(approval(win::Hive::LocalMachine, "Run", "SecurityHealth"), before);
}

// Here elevation is granted and the context is built with false as the second argument, so the
// write fails. The access failure is expected to come back as RequiresAdmin, not as a generic
// error.
TEST_F(Startup, AnApprovalKeyThatCannotBeWrittenForLackOfAccessNeedsAdministrator) {
    sys_->elevated = true;  // elevated, yet the registry still refuses
    json doc = json::object();
    doc["HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"] =
        json::array({json::array({"Updater", "REG_SZ", "C:\\x86\\upd.exe"})});
    make_context(doc, false);
    auto r = set_startup_enabled(ctx_, "machine_run32|Updater", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::RequiresAdmin);
    EXPECT_EQ(r.error().text(), "alterar inicialização de todos os usuários");
}

// A byte vector is written back verbatim, even one in neither 12-byte form, while nullopt deletes
// the value; after that the entry reads enabled. Deleting a value that is already gone still
// succeeds, but an id that no longer lists fails with NotFound.
TEST_F(Startup, RestoringPutsBackTheBytesOrDeletesTheValue) {
    ASSERT_TRUE(restore_startup_approved(ctx_, {"user_run|App", std::vector<std::uint8_t>{6, 1, 2}}));
    EXPECT_EQ(approval(win::Hive::CurrentUser, "Run", "App"), std::vector<std::uint8_t>({6, 1, 2}));

    ASSERT_TRUE(restore_startup_approved(ctx_, {"user_run|App", std::nullopt}));
    EXPECT_EQ(approval(win::Hive::CurrentUser, "Run", "App"), std::nullopt);
    EXPECT_TRUE(find(list_startup_entries(ctx_), "user_run|App")->enabled);
    EXPECT_TRUE(restore_startup_approved(ctx_, {"user_run|App", std::nullopt})) << "already gone";

    auto gone = restore_startup_approved(ctx_, {"user_run|Removed", std::nullopt});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(), "Não encontrado: entrada de inicialização 'user_run|Removed'");
}

// user_run|app differs from the real id only in letter case and is not found, although approval
// names are matched without regard to case.
TEST_F(Startup, FindingIsExactAndCaseSensitive) {
    EXPECT_TRUE(find_startup_entry(ctx_, "user_run|App"));
    auto r = find_startup_entry(ctx_, "user_run|app");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(r.error().text(), "entrada de inicialização 'user_run|app'");
}

// ---- the journalled toggle ------------------------------------------------------------------------

class StartupSet : public Startup {
protected:
    // ASSERT in SetUp is a fatal failure, so gtest skips the test body when the store cannot be
    // opened.
    void SetUp() override {
        Startup::SetUp();
        auto s = store::open_store(base_ / "ardentwave.db");
        ASSERT_TRUE(s);
        store_ = *s;
    }
    std::shared_ptr<store::SnapshotStore> store_;
};

// before holds the backup JSON with the 03 bytes that App had, and after holds only the requested
// state. The row read back from the store carries the same before, so the toggle can be undone
// from the stored row alone.
TEST_F(StartupSet, ASuccessfulToggleLeavesAReversibleRowHoldingTheBackup) {
    auto op = startup_set_operation(*store_, ctx_, "user_run|App", true);
    ASSERT_TRUE(op) << op.error().display();
    EXPECT_EQ(op->category, "startup");
    EXPECT_EQ(op->description, "Habilitar App na inicialização");
    EXPECT_EQ(op->batch_id, std::nullopt);
    EXPECT_EQ(op->status, store::OperationStatus::Succeeded);
    EXPECT_TRUE(op->reversible);
    EXPECT_FALSE(op->requires_admin);
    EXPECT_EQ(to_compact(op->before), R"({"id":"user_run|App","value":[3,0,0,0,0,0,0,0,0,0,0,0]})");
    EXPECT_EQ(to_compact(op->after), R"({"enabled":true})");
    EXPECT_EQ(op->message, std::nullopt);
    auto stored = store_->get_operation(op->id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(to_compact((*stored)->before), to_compact(op->before));
}

// A refused toggle still writes exactly one Failed row. Because no bytes were read, its before
// holds only the id; after is null and message equals the error's display text.
TEST_F(StartupSet, AFailedToggleLeavesAFailedRowWithTheIdAlone) {
    auto op = startup_set_operation(*store_, ctx_, "machine_run|SecurityHealth", false);
    ASSERT_FALSE(op);
    auto rows = store_->list_operations(10);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    const auto& row = rows->front();
    EXPECT_EQ(row.status, store::OperationStatus::Failed);
    EXPECT_EQ(row.description, "Desabilitar SecurityHealth na inicialização");
    EXPECT_TRUE(row.requires_admin);
    EXPECT_EQ(to_compact(row.before), R"({"id":"machine_run|SecurityHealth"})");
    EXPECT_TRUE(row.after.is_null());
    EXPECT_EQ(row.message, op.error().display());
}

// Unlike a refusal, an unknown id fails before any row is written, so the store stays empty.
TEST_F(StartupSet, AnUnknownIdFailsWithoutARow) {
    auto op = startup_set_operation(*store_, ctx_, "user_run|Gone", false);
    ASSERT_FALSE(op);
    EXPECT_EQ(op.error().display(), "Não encontrado: entrada de inicialização 'user_run|Gone'");
    EXPECT_TRUE(store_->list_operations(10)->empty());
}

}  // namespace
}  // namespace aw::startup
