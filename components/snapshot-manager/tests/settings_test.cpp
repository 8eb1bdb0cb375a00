#include <ostream>
#include <stdexcept>
#include <thread>

#include "store_fixture.hpp"

namespace aw::store {
namespace {

using testing::RawDb;
using testing::StoreTest;

// A settings document as later callers declare them: fields in declared order,
// every field required.
struct Lists {
    std::vector<std::string> protected_names;
    std::vector<std::string> optimize;
};

void to_json(aw::ordered_json& j, const Lists& l) {
    j = aw::ordered_json{{"protected", l.protected_names}, {"optimize", l.optimize}};
}
void from_json(const aw::ordered_json& j, Lists& l) {
    j.at("protected").get_to(l.protected_names);
    j.at("optimize").get_to(l.optimize);
}

// A document whose writer fails.
struct Unwritable {};
void to_json(aw::ordered_json&, const Unwritable&) { throw std::runtime_error("valor sem forma JSON"); }

class Settings : public StoreTest {};

TEST_F(Settings, DocumentRoundTripsInDeclaredOrderAndIsReplaced) {
    ASSERT_TRUE(store().set_setting("lists", Lists{{"steam.exe"}, {"teams.exe"}}).has_value());
    RawDb raw(file());
    EXPECT_EQ(raw.query("SELECT value_json FROM settings WHERE key = 'lists'"),
              R"({"protected":["steam.exe"],"optimize":["teams.exe"]})");

    ASSERT_TRUE(store().set_setting("lists", Lists{{}, {"a.exe", "b.exe"}}).has_value());
    auto got = store().get_setting<Lists>("lists");
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->protected_names.empty());
    EXPECT_EQ(got->optimize, (std::vector<std::string>{"a.exe", "b.exe"}));
    EXPECT_EQ(raw.query("SELECT count(*) FROM settings"), "1");

    auto read = store().read_setting<Lists>("lists");
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->optimize, got->optimize);
}

TEST_F(Settings, GenericJsonDocumentsKeepTheirKindOfKeyOrder) {
    ASSERT_TRUE(store().set_setting("automation", aw::json{{"b", 1}, {"a", 2}}).has_value());
    ASSERT_TRUE(store().set_setting("ui", aw::ordered_json{{"b", 1}, {"a", 2}}).has_value());
    RawDb raw(file());
    EXPECT_EQ(raw.query("SELECT key, value_json FROM settings ORDER BY key"),
              R"(automation|{"a":2,"b":1},ui|{"b":1,"a":2})");
    auto as_json = store().get_setting<aw::json>("ui");
    ASSERT_TRUE(as_json.has_value());
    EXPECT_EQ((*as_json)["a"], 2);
}

TEST_F(Settings, MissingKeyIsNoneForBothReaders) {
    EXPECT_FALSE(store().get_setting<Lists>("lists").has_value());
    auto read = store().read_setting<Lists>("lists");
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->has_value());
}

struct ShapeCase {
    std::string name;
    std::string stored;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class WrongShape : public StoreTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(WrongShape, IsNoneSoTheCallersDefaultApplies) {
    {
        RawDb raw(file());
        raw.exec("INSERT INTO settings VALUES ('lists', '" + GetParam().stored + "')");
    }
    EXPECT_FALSE(store().get_setting<Lists>("lists").has_value());
    auto read = store().read_setting<Lists>("lists");
    ASSERT_TRUE(read.has_value()) << "a document of the wrong shape is not a database failure";
    EXPECT_FALSE(read->has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongShape,
    ::testing::Values(ShapeCase{"FieldOfWrongType", R"({"protected":"steam.exe","optimize":[]})"},
                      ShapeCase{"MissingField", R"({"protected":[]})"},
                      ShapeCase{"NotAnObject", R"([["a"],["b"]])"},
                      ShapeCase{"NotJson", R"({"protected":[)"},
                      ShapeCase{"DuplicateKey", R"({"protected":[],"protected":[],"optimize":[]})"}),
    [](const ::testing::TestParamInfo<ShapeCase>& i) { return i.param.name; });

// What the user reads for a stored document of the wrong shape: Portuguese,
// with the field where the reader names one, never the reader's English or a
// type of the program.
struct ReasonCase {
    std::string name;
    std::string reader_text;
    std::string reason;
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class WrongShapeReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(WrongShapeReason, IsTheUsersWords) {
    EXPECT_EQ(SnapshotStore::wrong_shape_reason(GetParam().reader_text), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongShapeReason,
    ::testing::Values(
        ReasonCase{"MissingField", "missing field `optimize`",
                   "o documento não tem a forma esperada: falta o campo “optimize”"},
        ReasonCase{"DuplicateField", "duplicate field `theme`",
                   "o documento não tem a forma esperada: o campo “theme” aparece duas vezes"},
        ReasonCase{"FieldOfWrongType", "invalid type for `power_boost`: expected a boolean in struct Profile",
                   "o documento não tem a forma esperada: o campo “power_boost” não tem o tipo esperado"},
        // A duplicate's name is the stored text's own: shown only when it is a plain key.
        ReasonCase{"DuplicateOfAnOddName", "duplicate field `a b`", "o documento não tem a forma esperada"},
        ReasonCase{"UnclosedName", "missing field `theme", "o documento não tem a forma esperada"},
        // A variant's name is a value, not a field.
        ReasonCase{"UnknownVariant", "unknown variant `gpu2`, expected `gpu` or `windowed`",
                   "o documento não tem a forma esperada"},
        ReasonCase{"ValueOfWrongType", "invalid type: string \"yes\", expected a boolean",
                   "o documento não tem a forma esperada"},
        ReasonCase{"WrongElement", "invalid value: expected struct ManualGame", "o documento não tem a forma esperada"},
        ReasonCase{"ShortArray", "invalid length 1, expected struct Settings with 2 elements",
                   "o documento não tem a forma esperada"}),
    [](const ::testing::TestParamInfo<ReasonCase>& i) { return i.param.name; });

// The fault read_setting exists for: a read that failed in the database must
// not look like "no document", or a read-modify-write would replace the
// user's document with defaults.
TEST_F(Settings, DatabaseFailureIsAbsentForGetButAnErrorForRead) {
    ASSERT_TRUE(store().set_setting("lists", Lists{{"steam.exe"}, {}}).has_value());
    RawDb raw(file());
    raw.exec("ALTER TABLE settings RENAME TO settings_away");

    EXPECT_FALSE(store().get_setting<Lists>("lists").has_value());
    auto read = store().read_setting<Lists>("lists");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), aw::ErrorKind::Db);
    EXPECT_EQ(read.error().display(), "Banco de dados: no such table: settings");

    auto write = store().set_setting("lists", Lists{});
    ASSERT_FALSE(write.has_value());
    EXPECT_EQ(write.error().display(), "Banco de dados: no such table: settings");

    raw.exec("ALTER TABLE settings_away RENAME TO settings");
    auto back = store().read_setting<Lists>("lists");
    ASSERT_TRUE(back.has_value()) << back.error().display();
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ((*back)->protected_names, std::vector<std::string>{"steam.exe"});
}

TEST_F(Settings, StoredTextOfWrongStorageTypeIsAnErrorForRead) {
    {
        RawDb raw(file());
        raw.exec("INSERT INTO settings VALUES ('lists', X'7B7D')");
    }
    EXPECT_FALSE(store().get_setting<aw::json>("lists").has_value());
    auto read = store().read_setting<aw::json>("lists");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().display(),
              "Banco de dados: coluna value_json com tipo de armazenamento inesperado (BLOB)");
}

TEST_F(Settings, WriterFailureIsDbAndWritesNothing) {
    auto r = store().set_setting("ui", Unwritable{});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "Banco de dados: valor sem forma JSON");
    EXPECT_FALSE(store().get_setting<aw::json>("ui").has_value());
}

}  // namespace
}  // namespace aw::store

namespace aw::store::testing {

// Another program holding the database's write lock, as long as the test wants.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& file) : db_(file) { db_.exec("BEGIN IMMEDIATE"); }
    ~LockHolder() { release(); }
    void release() {
        if (held_) db_.exec("COMMIT");
        held_ = false;
    }

private:
    RawDb db_;
    bool held_ = true;
};

class LockedDatabase : public StoreTest {};

// The other program lets go only once the write has found its lock and
// begun to wait: a write that did not wait would fail on the held lock.
TEST_F(LockedDatabase, AWriteWaitsForAnotherProgramsLockToBeReleased) {
    LockHolder holder(file());
    EXPECT_EQ(store().lock_waits(), 0u);
    int waits = 0;
    store().on_lock_wait([&] {
        if (++waits == 1) holder.release();
    });
    const auto written = store().set_setting("k", std::vector<int>{1});
    ASSERT_TRUE(written.has_value()) << written.error().display();
    EXPECT_EQ(waits, 1);
    // The count that the test configuration reports.
    EXPECT_EQ(store().lock_waits(), 1u);
    store().on_lock_wait(nullptr);
    EXPECT_EQ(store().get_setting<std::vector<int>>("k"), std::vector<int>{1});
}

// At quit the writes get one budget; past it a locked database is answered at
// once, so the lock held here for the whole test cannot hold the quit.
TEST_F(LockedDatabase, PastTheWaitLimitALockedWriteFailsAndLaterFreeWritesStillSucceed) {
    {
        LockHolder holder(file());
        store().limit_waits(std::chrono::steady_clock::now());
        const auto written = store().set_setting("k", std::vector<int>{1});
        ASSERT_FALSE(written.has_value());
        // What happened and what to do, in the user's words; none of SQLite's.
        EXPECT_EQ(written.error().display(),
                  "Banco de dados: o banco de dados está em uso por outro programa, que não o liberou a tempo; tente "
                  "de novo em alguns segundos e, se continuar, feche o outro programa que usa o arquivo "
                  "ardentwave.db (ou outra cópia do Ardentwave)");
    }
    ASSERT_TRUE(store().set_setting("k", std::vector<int>{2}).has_value());
    EXPECT_EQ(store().get_setting<std::vector<int>>("k"), std::vector<int>{2});
}

}  // namespace aw::store::testing
