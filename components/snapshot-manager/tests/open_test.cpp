/*
 * Tests open_store: a new file gets the latest schema version in WAL mode and exactly the declared
 * tables, columns and constraints, and data written in one session is read back in the next.
 * Failed opens must be database errors with the expected text: a missing folder, a file that is
 * not a database, a newer schema, damaged pages and a read-only file. For the refused files the
 * tests also check that every byte stays the same and that no WAL file appears.
 */
#include <fstream>
#include <iterator>
#include <ostream>

#include "aw/common/log.hpp"
#include "ordinary_user.hpp"
#include "store_fixture.hpp"

namespace aw::store {
namespace {

using testing::RawDb;
using testing::TempFolder;

TEST(OpenStore, NewFileGetsTheLatestSchemaVersionAndMigratesOnlyOnce) {
    TempFolder dir;
    const auto file = dir.path() / "ardentwave.db";
    aw::log::CaptureSink capture;

    // Two rounds of opening: both must see the same schema, and the log checked below must show
    // each migration applied once, in the first round.
    for (int round = 0; round < 2; ++round) {
        auto store = open_store(file);
        ASSERT_TRUE(store.has_value()) << store.error().display();
        // A second open must find version 2 and leave the file alone.
        RawDb raw(file);
        // Ordered by rowid, so the expected string also fixes the order in which the objects were
        // created.
        EXPECT_EQ(raw.query("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid"),
                  "table|operations,index|operations_started,table|runs,table|settings,table|pending_restore,"
                  "table|undos");
        EXPECT_EQ(raw.query("PRAGMA user_version"), "2");
        EXPECT_EQ(raw.query("PRAGMA journal_mode"), "wal");
    }

    // Only migration records are kept; exactly versions 1 and 2 means the second open applied
    // none.
    std::vector<std::string> migrations;
    for (const auto& r : capture.records()) {
        if (r.message != "migração aplicada") continue;
        EXPECT_EQ(r.level, aw::log::Level::Info);
        EXPECT_EQ(r.target, "aw_snapshot");
        migrations.push_back(r.fields_json);
    }
    EXPECT_EQ(migrations, (std::vector<std::string>{R"({"message":"migração aplicada","version":1})",
                                                    R"({"message":"migração aplicada","version":2})"}));
}

TEST(OpenStore, TablesHaveTheDeclaredColumnsAndConstraints) {
    TempFolder dir;
    const auto file = dir.path() / "ardentwave.db";
    ASSERT_TRUE(open_store(file).has_value());
    RawDb raw(file);
    // name|type|notnull|default|pk
    EXPECT_EQ(raw.query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('operations')"),
              "id|TEXT|0|NULL|1,batch_id|TEXT|0|NULL|0,category|TEXT|1|NULL|0,description|TEXT|1|NULL|0,"
              "risk|TEXT|1|NULL|0,requires_admin|INTEGER|1|NULL|0,status|TEXT|1|NULL|0,"
              "before_json|TEXT|1|NULL|0,after_json|TEXT|1|NULL|0,message|TEXT|0|NULL|0,"
              "reversible|INTEGER|1|NULL|0,started_at|INTEGER|1|NULL|0,duration_ms|INTEGER|1|NULL|0");
    EXPECT_EQ(raw.query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('runs')"),
              "id|TEXT|0|NULL|1,kind|TEXT|1|NULL|0,created_at|INTEGER|1|NULL|0,report_json|TEXT|1|NULL|0");
    EXPECT_EQ(raw.query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('settings')"),
              "key|TEXT|0|NULL|1,value_json|TEXT|1|NULL|0");
    EXPECT_EQ(raw.query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('pending_restore')"),
              "id|INTEGER|0|NULL|1,kind|TEXT|1|NULL|0,payload_json|TEXT|1|NULL|0,created_at|INTEGER|1|NULL|0");
    EXPECT_EQ(raw.query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('undos')"),
              "op_id|TEXT|0|NULL|1,status|TEXT|1|NULL|0");
    EXPECT_EQ(raw.query("SELECT sql FROM sqlite_master WHERE name = 'operations_started'"),
              "CREATE INDEX operations_started ON operations(started_at DESC)");
    // AUTOINCREMENT does not show in table_info, so it is checked in the SQL that created the
    // table.
    EXPECT_EQ(raw.query("SELECT sql LIKE '%AUTOINCREMENT%' FROM sqlite_master WHERE name = 'pending_restore'"), "1");
}

TEST(OpenStore, KeepsTheWritesOfAnEarlierSession) {
    TempFolder dir;
    const auto file = dir.path() / "ardentwave.db";
    {
        auto store = open_store(file);
        ASSERT_TRUE(store.has_value());
        ASSERT_TRUE((*store)->set_setting("ui", aw::ordered_json{{"theme", "dark"}}).has_value());
    }
    auto store = open_store(file);
    ASSERT_TRUE(store.has_value());
    auto ui = (*store)->get_setting<aw::ordered_json>("ui");
    ASSERT_TRUE(ui.has_value());
    EXPECT_EQ(aw::to_compact(*ui), R"({"theme":"dark"})");
}

struct OpenFailureCase {
    std::string name;
    // Prepares the folder and returns the path to open.
    std::filesystem::path (*prepare)(const std::filesystem::path& dir);
    // The exact display text expected from the failed open.
    std::string display;
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

class OpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailure, IsADbErrorInTheUsersWords) {
    TempFolder dir;
    // Each case builds its path inside a fresh temporary folder.
    const auto path = GetParam().prepare(dir.path());
    auto store = open_store(path);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().kind(), aw::ErrorKind::Db);
    EXPECT_EQ(store.error().display(), GetParam().display);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailure,
    ::testing::Values(
        OpenFailureCase{"MissingFolder",
                        [](const std::filesystem::path& d) { return d / "absent" / "ardentwave.db"; },
                        "Banco de dados: o arquivo ardentwave.db não pôde ser aberto. Verifique se a pasta de dados "
                        "existe e se sua conta pode gravar nela"},
        OpenFailureCase{"NotADatabase",
                        [](const std::filesystem::path& d) {
                            const auto f = d / "ardentwave.db";
                            // A file of 4096 'x' bytes, with no database header.
                            std::ofstream(f, std::ios::binary) << std::string(4096, 'x');
                            return f;
                        },
                        "Banco de dados: o arquivo ardentwave.db está danificado; nada foi alterado nele"}),
    [](const ::testing::TestParamInfo<OpenFailureCase>& i) { return i.param.name; });

// A database this program must not use: one written by a newer program, one
// whose pages are damaged. Opening it fails with a clear text and leaves every
// byte of the file as it was.
struct RefusedDatabase {
    const char* name;
    // make writes the file to refuse; text is a part the error text must contain.
    void (*make)(const std::filesystem::path& file);
    const char* text;
};
void PrintTo(const RefusedDatabase& c, std::ostream* os) { *os << c.name; }

std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class OpenRefused : public ::testing::TestWithParam<RefusedDatabase> {};

TEST_P(OpenRefused, IsReportedAndLeftUntouched) {
    TempFolder dir;
    const auto file = dir.path() / "ardentwave.db";
    GetParam().make(file);
    // The bytes are read before the open so that any write by the store would show afterwards.
    const std::string before = file_bytes(file);
    auto store = open_store(file);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().kind(), ErrorKind::Db);
    EXPECT_NE(store.error().text().find(GetParam().text), std::string::npos) << store.error().text();
    EXPECT_EQ(file_bytes(file), before);
    // No WAL file may appear: a refused open must neither switch the journal mode nor start
    // writing.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ardentwave.db-wal"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenRefused,
    ::testing::Values(
        RefusedDatabase{"NewerVersion",
                        [](const std::filesystem::path& file) {
                            RawDb raw(file);
                            // Schema 7 is above the version 2 this store migrates to, so the file
                            // must be refused.
                            raw.exec("CREATE TABLE future (x); PRAGMA user_version = 7;");
                        },
                        "versão mais nova do Ardentwave (esquema 7"},
        RefusedDatabase{"DamagedPages",
                        [](const std::filesystem::path& file) {
                            {
                                RawDb raw(file);
                                // user_version 1 is a version the store accepts, so the refusal
                                // has to come from the damage.
                                raw.exec("CREATE TABLE filler (x TEXT); PRAGMA user_version = 1;");
                                // 200 rows of 400 hex characters each fill pages well beyond the
                                // first.
                                for (int i = 0; i < 200; ++i)
                                    raw.exec("INSERT INTO filler VALUES (hex(randomblob(200)))");
                            }
                            // Page 1 (the header and the schema) stays; the table's pages get garbage.
                            std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
                            // With 4096-byte pages this lands 100 bytes into page 3, past the
                            // header and schema page.
                            f.seekp(4096 * 2 + 100);
                            const std::string garbage(3000, '\xA5');
                            f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
                        },
                        "danificado"}),
    [](const ::testing::TestParamInfo<RefusedDatabase>& i) { return std::string(i.param.name); });

// A database file the program may not write (the folder itself writable):
// the start-up is refused with a clear text instead of running and failing
// its changes one by one, and the file is left as it was.
TEST(OpenStore, AFileThatCannotBeWrittenIsRefusedAndLeftUntouched) {
    TempFolder dir;
    const auto file = dir.path() / "ardentwave.db";
    // The first open creates the file, which is then made read-only for everyone.
    ASSERT_TRUE(open_store(file).has_value());
    namespace fs = std::filesystem;
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    const std::string before = file_bytes(file);
    // Refused means a Db error with exactly this text; an open that succeeds counts as not
    // refused.
    const auto refused = [&file] {
        auto store = open_store(file);
        return !store.has_value() && store.error().kind() == ErrorKind::Db &&
               store.error().text() ==
                   "o banco de dados não pode ser gravado (arquivo somente leitura); nada foi alterado nele";
    };
    if (testing::can_become_ordinary_user()) {
        // The administrator writes any file: the open runs as an ordinary user.
        fs::permissions(dir.path(), fs::perms::all, fs::perm_options::replace);
        // Runs in a child process that drops to an ordinary user: exit code 2 means it could not,
        // 1 that the open was not refused.
        EXPECT_EXIT(
            {
                if (!testing::become_ordinary_user()) std::_Exit(2);
                std::_Exit(refused() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    } else {
        // An account that writes read-only files anyway (Wine run as root)
        // cannot show the refusal.
        if (std::ofstream(file, std::ios::app).is_open()) GTEST_SKIP() << "this account writes read-only files";
        // This account cannot write the file, so the open is checked in this process.
        EXPECT_TRUE(refused());
    }
    // Whichever branch ran, the file must be unchanged and no WAL file created.
    EXPECT_EQ(file_bytes(file), before);
    EXPECT_FALSE(fs::exists(dir.path() / "ardentwave.db-wal"));
    // Write permission goes back to the owner so the file is no longer read-only once the test
    // ends.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace aw::store
