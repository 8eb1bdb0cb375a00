/*
 * Exercises the game-profile functions against a real store opened on a temporary database file.
 * Profiles are parsed from JSON, normalised on save, read back per game id, merged with learned
 * executable paths, and all kept in one settings document under the key game_profiles. The fixture
 * opens the store before each test and gives two views of that document: the parsed setting
 * through the store, and raw SQL on a second sqlite connection. A parameterised suite traces each
 * normalisation rule from the JSON sent to both the profile read back and the JSON stored.
 */
#include <gtest/gtest.h>

#include <thread>

#include <sqlite3.h>

#include "aw/gaming/profiles.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/temp_folder.hpp"

namespace aw::gaming {
namespace {

class Profiles : public ::testing::Test {
protected:
    // Opening the store creates the database inside the temporary folder; a failed open stops the
    // test with the error's display text, since every helper below dereferences store_.
    void SetUp() override {
        auto s = store::open_store(file());
        ASSERT_TRUE(s) << s.error().display();
        store_ = *s;
    }
    std::filesystem::path file() const { return dir_ / "ardentwave.db"; }
    store::SnapshotStore& store() { return *store_; }
    // The whole game_profiles setting, or a null JSON value when the setting is absent, so tests
    // can index it by game id either way.
    json stored() { return store().get_setting<json>("game_profiles").value_or(json()); }

    // A statement on a second connection to the same database, for rows the
    // store itself would never write; the first column of the first row.
    std::string raw(const std::string& sql) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(file().string().c_str(), &db), SQLITE_OK);
        // The store's own connection may be holding the database; waiting up to 5000 ms keeps this
        // second connection from failing as busy.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        std::string out;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        // Only the first row's first column is read; no row, or a NULL column, leaves the result
        // empty.
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    // Declared before store_, so members are destroyed in reverse order and the store is released
    // before the folder object goes.
    test_support::TempFolder dir_{"aw-profiles"};
    std::shared_ptr<store::SnapshotStore> store_;
};

// Builds a Profile from its members in declared order: close_apps, reduce_apps, power_boost,
// priority_boost, known_exes.
Profile profile(std::vector<std::string> close, std::vector<std::string> reduce, bool power, bool priority,
                std::vector<std::string> known = {}) {
    return Profile{std::move(close), std::move(reduce), power, priority, std::move(known)};
}

// One save scenario: earlier is stored first when set, sent is parsed and saved for steam:1, and
// saved must come back both from profile_for and in the stored document.
struct SaveCase {
    std::string name;
    std::optional<Profile> earlier;  // stored for "steam:1" before the save
    std::string sent;                // the profile argument's JSON
    Profile saved;
};
// Lets gtest print a case by its name instead of dumping the struct.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

// numbered("App", 150) gives App0.exe through App149.exe, in that order.
std::vector<std::string> numbered(std::string_view prefix, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(std::string(prefix) + std::to_string(i) + ".exe");
    return out;
}

std::string names_json(const std::vector<std::string>& names) { return json(names).dump(); }

class ProfileSave : public Profiles, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(ProfileSave, NormalisesWhatIsSent) {
    if (GetParam().earlier) {
        ASSERT_TRUE(store_game_profiles(store(), {{"steam:1", *GetParam().earlier}}));
    }
    // Every case sends valid JSON; a parse error stops the test with its message.
    auto sent = profile_from_json(json::parse(GetParam().sent));
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_TRUE(save_game_profile(store(), "steam:1", *sent));
    EXPECT_EQ(profile_for(store(), "steam:1"), GetParam().saved);
    // Both sides are compared as parsed JSON, so key order and formatting do not matter here;
    // field order is checked in its own test.
    EXPECT_EQ(stored()["steam:1"], json::parse(profile_json(GetParam().saved).dump()));
}

// FirstHundredNamesKept sends 150 names and expects App0.exe to App99.exe lower-cased; in
// SentKnownExesIgnoredStoredOnesKept the sent known_exes is dropped and the two stored paths stay,
// while the sent empty close_apps replaces old.exe.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileSave,
    ::testing::Values(
        SaveCase{"NamesLowerCasedInOrder", std::nullopt,
                 R"({"close_apps":["Chat.EXE","Launcher.exe"],"reduce_apps":["ÉDITEUR.EXE"],"power_boost":true,"priority_boost":false})",
                 profile({"chat.exe", "launcher.exe"}, {"éditeur.exe"}, true, false)},
        SaveCase{"FirstHundredNamesKept", std::nullopt, R"({"reduce_apps":)" + names_json(numbered("App", 150)) + "}",
                 profile({}, numbered("app", 100), true, true)},
        SaveCase{"SentKnownExesIgnoredStoredOnesKept",
                 profile({"old.exe"}, {}, true, true, {"C:\\G\\a.exe", "C:\\G\\b.exe"}),
                 R"({"close_apps":[],"known_exes":["C:\\X\\x.exe"],"power_boost":false})",
                 profile({}, {}, false, true, {"C:\\G\\a.exe", "C:\\G\\b.exe"})},
        SaveCase{"EmptyObjectIsTheDefault", std::nullopt, "{}", profile({}, {}, true, true)},
        SaveCase{"DuplicatesAndBlanksKept", std::nullopt, R"({"close_apps":[" A.exe","a.exe","a.exe"]})",
                 profile({" a.exe", "a.exe", "a.exe"}, {}, true, true)},
        SaveCase{"UnknownMembersIgnored", std::nullopt, R"({"close_apps":["X.exe"],"colour":"red"})",
                 profile({"x.exe"}, {}, true, true)}),
    [](const ::testing::TestParamInfo<SaveCase>& i) { return i.param.name; });

// An unknown game gets the default Profile; saving steam:730 must leave epic:Fortnite, known_exes
// included, exactly as stored.
TEST_F(Profiles, ProfileForDefaultsAndSavesLeaveOtherGamesAlone) {
    EXPECT_EQ(profile_for(store(), "epic:Fortnite"), Profile{});
    const Profile other = profile({"discord.exe"}, {}, false, true, {"C:\\G\\g.exe"});
    ASSERT_TRUE(store_game_profiles(store(), {{"epic:Fortnite", other}}));
    ASSERT_TRUE(save_game_profile(store(), "steam:730", profile({}, {}, false, false)));
    EXPECT_EQ(profile_for(store(), "epic:Fortnite"), other);
    EXPECT_FALSE(profile_for(store(), "steam:730").power_boost);
}

// A string where a bool belongs, a number in a name list and a top-level array are each refused;
// the first error must name the struct Profile type.
TEST_F(Profiles, WrongMemberTypesAreRefusedWithTheTypeName) {
    auto r = profile_from_json(json::parse(R"({"power_boost":"yes"})"));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("struct Profile"), std::string::npos) << r.error();
    EXPECT_FALSE(profile_from_json(json::parse(R"({"close_apps":[1]})")));
    EXPECT_FALSE(profile_from_json(json::parse("[]")));
}

// A document the database cannot read must never be answered with an empty
// map and written back: that would wipe every other game's profile.
TEST_F(Profiles, UnreadableDocumentIsNotOverwritten) {
    // The value goes in as a BLOB rather than text; both the save and the learning step must then
    // fail with ErrorKind::Db instead of reading it as no profiles.
    raw("INSERT INTO settings VALUES ('game_profiles', X'7B7D')");
    auto saved = save_game_profile(store(), "steam:1", Profile{});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), ErrorKind::Db);
    EXPECT_EQ(saved.error().display(), "Banco de dados: os perfis de jogo gravados não puderam ser lidos (coluna value_json "
                                       "com tipo de armazenamento inesperado (BLOB))");
    EXPECT_FALSE(learn_known_exes(store(), "steam:1", {"C:\\G\\g.exe"}));
    // Still a blob afterwards: neither failed call rewrote the row.
    EXPECT_EQ(raw("SELECT typeof(value_json) FROM settings WHERE key = 'game_profiles'"), "blob");
}

// Each profile is written with its fields in their declared order.
TEST_F(Profiles, StoredProfilesKeepTheirFieldOrder) {
    // Chat.EXE is stored lower-cased, and an empty known_exes is written as [] rather than left
    // out.
    ASSERT_TRUE(save_game_profile(store(), "steam:1", profile({"Chat.EXE"}, {"x.exe"}, false, true)));
    EXPECT_EQ(raw("SELECT value_json FROM settings WHERE key = 'game_profiles'"),
              R"({"steam:1":{"close_apps":["chat.exe"],"reduce_apps":["x.exe"],"power_boost":false,"priority_boost":true,"known_exes":[]}})");
}

// Nine stored paths plus three offered: c:\g\P0.EXE matches C:\G\p0.exe despite its case and adds
// nothing, new.exe becomes the tenth, and late.exe is dropped at the cap of ten.
TEST_F(Profiles, LearningAddsNewPathsUpToTen) {
    std::vector<std::string> nine = numbered("C:\\G\\p", 9);
    ASSERT_TRUE(store_game_profiles(store(), {{"steam:1", profile({"x.exe"}, {}, false, true, nine)}}));
    ASSERT_TRUE(learn_known_exes(store(), "steam:1", {"c:\\g\\P0.EXE", "C:\\G\\new.exe", "C:\\G\\late.exe"}));
    const Profile p = profile_for(store(), "steam:1");
    ASSERT_EQ(p.known_exes.size(), 10u);
    EXPECT_EQ(p.known_exes.back(), "C:\\G\\new.exe");
    EXPECT_EQ(p.close_apps, std::vector<std::string>{"x.exe"});
    // Learning for a game with no profile creates one with default flags and just the learned
    // path.
    ASSERT_TRUE(learn_known_exes(store(), "epic:new", {"C:\\E\\e.exe"}));
    EXPECT_EQ(profile_for(store(), "epic:new"), profile({}, {}, true, true, {"C:\\E\\e.exe"}));
}

// Saves from the page and a session's learning run on different threads; each
// keeps the others' changes.
TEST_F(Profiles, ConcurrentUpdatesLoseNothing) {
    // Four threads save ten distinct ids each; a save that wrote back a copy of the document read
    // before another thread's write would leave fewer than 40 entries.
    constexpr int kThreads = 4, kEach = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                (void)save_game_profile(store(), "game:" + std::to_string(t * kEach + i), Profile{});
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(load_game_profiles(store())->size(), std::size_t(kThreads * kEach));
}

}  // namespace
}  // namespace aw::gaming
