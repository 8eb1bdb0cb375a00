// The work-profile store: the built-ins, the strict reader, name
// normalisation, the GUID test, and saving and resetting the stored list.
#include <gtest/gtest.h>

#include <thread>

#include "aw/business/work_profiles.hpp"
#include "business_support.hpp"

namespace aw::business {
namespace {

// Table cases print as their names in test listings.
template <class T>
    requires requires(const T& c) { c.name; }
// Lets GoogleTest show each table case by its name, both in listings and in failure output.
void PrintTo(const T& c, std::ostream* os) {
    *os << c.name;
}

using testing::open_test_store;
using testing::TempFolder;

// Lower-case names, in a fixed order. Profile equality compares whole vectors, so the order is
// part of what is tested.
const std::vector<std::string> kLaunchers = {"steam.exe",          "steamwebhelper.exe", "epicgameslauncher.exe",
                                             "battle.net.exe",     "riotclientservices.exe", "eadesktop.exe",
                                             "ubisoftconnect.exe", "galaxyclient.exe"};

// The launcher list with spotify.exe added at the end, as used by the dev and battery profiles.
std::vector<std::string> launchers_and_spotify() {
    auto v = kLaunchers;
    v.push_back("spotify.exe");
    return v;
}

TEST(BuiltinWorkProfiles, AreTheFiveProfilesInTheirOrderWithTheirListsAndSchemes) {
    // Fields are id, name, description, preserve, close, power. The ids, in order, are office,
    // dev, meetings, performance, battery; other tests rely on index 1 being dev and index 3 being
    // performance.
    const std::vector<WorkProfile> expected = {
        {"office", "Escritório", "Fecha launchers de jogos; preserva apps de produtividade e comunicação.",
         {"outlook.exe", "winword.exe", "excel.exe", "powerpnt.exe", "ms-teams.exe", "teams.exe", "onedrive.exe"},
         kLaunchers, "381B4222-F694-41F0-9685-FF5BB260DF2E"},
        {"dev", "Desenvolvimento", "Preserva IDEs, containers, VMs, bancos de dados e ferramentas de build.",
         {"code.exe", "devenv.exe", "idea64.exe", "rider64.exe", "pycharm64.exe", "webstorm64.exe", "studio64.exe",
          "docker desktop.exe", "com.docker.backend.exe", "vmmem", "vmmemwsl", "wsl.exe", "wslservice.exe",
          "node.exe", "cargo.exe", "rustc.exe", "java.exe", "dotnet.exe", "postgres.exe", "mysqld.exe", "mongod.exe",
          "redis-server.exe", "vmware.exe", "virtualboxvm.exe", "windowsterminal.exe"},
         launchers_and_spotify(), std::nullopt},
        {"meetings", "Reuniões", "Libera CPU e rede para chamadas: fecha launchers e sincronizadores de jogos.",
         {"ms-teams.exe", "teams.exe", "zoom.exe", "slack.exe", "webexmta.exe", "ciscocollabhost.exe", "msedge.exe",
          "chrome.exe"},
         kLaunchers, std::nullopt},
        {"performance", "Alto desempenho", "Ativa o plano de alto desempenho (quando existir) e fecha launchers.", {},
         kLaunchers, "8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C"},
        {"battery", "Economia de energia", "Ativa a economia de energia (quando existir) e fecha launchers.", {},
         launchers_and_spotify(), "A1841308-3541-4FAB-BC81-F71556F20B4A"},
    };
    EXPECT_EQ(builtin_work_profiles(), expected);
    // Checks the length of the test's own table, so an entry dropped from both sides would still
    // be caught.
    EXPECT_EQ(expected[1].preserve.size(), 25u);
}

TEST(WorkProfileJson, WritesTheKeysInFieldOrderAndReadsItBack) {
    const WorkProfile p{"dev", "D", "x", {"a.exe"}, {"b.exe"}, std::nullopt};
    // An empty power is written as null. The keys follow the field order, which the compact text
    // comparison pins down.
    const auto j = work_profile_json(p);
    EXPECT_EQ(aw::to_compact(j),
              R"({"id":"dev","name":"D","description":"x","preserve":["a.exe"],"close":["b.exe"],"power":null})");
    EXPECT_EQ(work_profile_from_json(aw::json::parse(j.dump())), p);
}

struct ReaderCase {
    std::string name;
    std::string json;
    std::string error;  // empty: accepted
};

class WorkProfileReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(WorkProfileReader, AcceptsTheTwoFormsAndRefusesWithTheReadersWords) {
    // The reader returns either the profile or an error text. Both object and positional array
    // input are accepted.
    const auto r = work_profile_from_json(aw::json::parse(GetParam().json));
    if (GetParam().error.empty()) {
        // The streamed message is built only when the check fails, so error() is read only when
        // there is no value.
        EXPECT_TRUE(r.has_value()) << r.error();
    } else {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), GetParam().error);
    }
}

// Object form: power may be missing, and unknown keys are ignored; the error names the first
// missing field in field order, so `name` is reported before `close`. Array form is positional and
// needs all six elements, power included: five is too short and seven too long. Bare numbers and
// strings are refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkProfileReader,
    ::testing::Values(
        ReaderCase{"ObjectWithoutPower", R"({"id":"a","name":"b","description":"c","preserve":[],"close":[]})", ""},
        ReaderCase{"ObjectWithOtherKeys",
                   R"({"id":"a","name":"b","description":"c","preserve":[],"close":[],"power":null,"x":1})", ""},
        ReaderCase{"FirstMissingKeyInFieldOrder", R"({"id":"a","description":"c"})", "missing field `name`"},
        ReaderCase{"MissingClose", R"({"id":"a","name":"b","description":"c","preserve":[]})",
                   "missing field `close`"},
        ReaderCase{"NumberAsName", R"({"id":"a","name":5,"description":"c","preserve":[],"close":[]})",
                   "invalid type: integer `5`, expected a string"},
        ReaderCase{"NullId", R"({"id":null,"name":"b","description":"c","preserve":[],"close":[]})",
                   "invalid type: null, expected a string"},
        ReaderCase{"NumberInList", R"({"id":"a","name":"b","description":"c","preserve":[1],"close":[]})",
                   "invalid type: integer `1`, expected a string"},
        ReaderCase{"PowerNumber", R"({"id":"a","name":"b","description":"c","preserve":[],"close":[],"power":7})",
                   "invalid type: integer `7`, expected a string"},
        ReaderCase{"ArrayOfSix", R"(["a","b","c",[],[],"381B4222-F694-41F0-9685-FF5BB260DF2E"])", ""},
        ReaderCase{"ArrayOfFive", R"(["a","b","c",[],[]])",
                   "invalid length 5, expected struct WorkProfile with 6 elements"},
        ReaderCase{"ArrayOfSeven", R"(["a","b","c",[],[],null,1])",
                   "invalid length 7, expected fewer elements in array"},
        ReaderCase{"Number", "5", "invalid type: integer `5`, expected struct WorkProfile"},
        ReaderCase{"Text", R"("office")", "invalid type: string \"office\", expected struct WorkProfile"}),
    [](const auto& info) { return info.param.name; });

TEST(NormalizeProcessList, TrimsLowerCasesAndDropsWhatIsEmptyOrTooLong) {
    const std::string x99(99, 'x');
    // The 100-byte name is dropped and the 99-byte one is kept, so the limit is 99 bytes.
    EXPECT_EQ(normalize_process_list({" Chrome.EXE ", "", "   ", std::string(100, 'x')}),
              (std::vector<std::string>{"chrome.exe"}));
    // Unicode white space at the ends, full lower-casing, the limit in bytes,
    // order and duplicates kept.
    // Forty dotted capital I are 80 bytes, but 120 once lower-cased.
    std::string dotted;
    for (int i = 0; i < 40; ++i) dotted += "\u0130";
    // Length is measured after lower-casing, so the dotted capitals are dropped even though they
    // were under the limit as written. Both slack.exe entries survive.
    EXPECT_EQ(normalize_process_list({"\u3000\u00a0\tSLACK.exe\u2028", x99, "ÉDITEUR.EXE", dotted, "slack.exe"}),
              (std::vector<std::string>{"slack.exe", x99, "éditeur.exe", "slack.exe"}));
}

TEST(NormalizeProcessList, KeepsTheFirstTwoHundredValidNames) {
    std::vector<std::string> names;
    for (int i = 0; i < 250; ++i) {
        names.push_back("");  // invalid entries do not count
        names.push_back(std::string("p").append(std::to_string(i)).append(".exe"));
    }
    // 500 inputs: every empty one is dropped before counting, so the cut of 200 lands after
    // p199.exe.
    const auto kept = normalize_process_list(names);
    ASSERT_EQ(kept.size(), 200u);
    EXPECT_EQ(kept.front(), "p0.exe");
    EXPECT_EQ(kept.back(), "p199.exe");
}

struct GuidCase {
    std::string name;
    std::string text;
    bool valid;
};

class PowerGuidText : public ::testing::TestWithParam<GuidCase> {};

// Only a length of 36 and hex digits or hyphens are checked. So 36 hyphens pass, while braces (38
// characters), a G, or 35 characters fail.
TEST_P(PowerGuidText, TestsLengthAndCharactersOnly) {
    EXPECT_EQ(is_power_guid_text(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerGuidText,
                         ::testing::Values(GuidCase{"Upper", "381B4222-F694-41F0-9685-FF5BB260DF2E", true},
                                           GuidCase{"Lower", "381b4222-f694-41f0-9685-ff5bb260df2e", true},
                                           GuidCase{"Braces", "{381B4222-F694-41F0-9685-FF5BB260DF2E}", false},
                                           GuidCase{"Empty", "", false},
                                           GuidCase{"LetterG", "381B4222-F694-41F0-9685-FF5BB260DF2G", false},
                                           GuidCase{"AllHyphens", std::string(36, '-'), true},
                                           GuidCase{"Short", "381B4222-F694-41F0-9685-FF5BB260DF2", false}),
                         [](const auto& info) { return info.param.name; });

// Each test opens its own store in a fresh temporary folder, so no profile list carries over.
class WorkProfileStore : public ::testing::Test {
protected:
    void SetUp() override { store_ = open_test_store(dir_); }
    // Returns the stored document as text, so tests can confirm that a document stayed exactly as
    // written.
    std::optional<std::string> stored() {
        auto text = store_->read_setting<aw::json>(kWorkProfilesKey);
        // Empty both when the read gives nothing and when the setting holds nothing.
        if (!text || !*text) return std::nullopt;
        return (*text)->dump();
    }
    void store_text(const std::string& text) {
        // Written through the store's own statement, as any other document.
        ASSERT_TRUE(store_->set_setting(kWorkProfilesKey, aw::json::parse(text)).has_value());
    }

    TempFolder dir_;
    std::shared_ptr<store::SnapshotStore> store_;
};

TEST_F(WorkProfileStore, NothingStoredServesTheBuiltinsAndWritesNothing) {
    // Nothing stored reads as nullopt, not as the built-ins. The fallback is added only by
    // work_profiles_or_builtin.
    EXPECT_EQ(load_work_profiles(*store_), std::nullopt);
    EXPECT_EQ(work_profiles_or_builtin(*store_), builtin_work_profiles());
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(WorkProfileStore, UnusableDocumentsFallBackToTheBuiltinsWithoutBeingErased) {
    // An object, a list with an incomplete profile, a string and a list with a number: all are
    // unreadable. Each falls back to the built-ins, and the document stays untouched.
    for (const std::string doc : {R"({"id":"office"})", R"([{"id":"office"}])", R"("x")", R"([1])"}) {
        store_text(doc);
        EXPECT_EQ(load_work_profiles(*store_), std::nullopt) << doc;
        EXPECT_EQ(work_profiles_or_builtin(*store_), builtin_work_profiles()) << doc;
        EXPECT_EQ(stored(), aw::json::parse(doc).dump()) << doc;
    }
}

TEST_F(WorkProfileStore, TheFirstSaveStoresAllFiveWithOneChanged) {
    WorkProfile edited{"dev", "Dev", "minha", {" Code.EXE "}, {"SPOTIFY.exe", ""}, "381b4222-f694-41f0-9685-ff5bb260df2e"};
    // With nothing stored, the save starts from the built-ins and replaces the one whose id
    // matches. Names are trimmed and lower-cased, empty ones dropped, and the lower-case GUID kept
    // as given.
    ASSERT_TRUE(save_work_profile(*store_, edited).has_value());
    auto expected = builtin_work_profiles();
    expected[1] = WorkProfile{"dev", "Dev", "minha", {"code.exe"}, {"spotify.exe"},
                              "381b4222-f694-41f0-9685-ff5bb260df2e"};
    EXPECT_EQ(load_work_profiles(*store_), expected);
    // Compact, in list order.
    EXPECT_EQ(store_->read_setting<aw::json>(kWorkProfilesKey).value()->size(), 5u);
}

TEST_F(WorkProfileStore, AnEmptyListRefusesSavesUntilAReset) {
    store_text("[]");
    // A stored empty list is a valid list, so there is no fallback to the built-ins.
    EXPECT_EQ(work_profiles_or_builtin(*store_), std::vector<WorkProfile>{});
    // A save only replaces an existing id and never adds one, so against the empty list even
    // "office" is not found.
    const auto refused = save_work_profile(*store_, builtin_work_profiles()[0]);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "Não encontrado: perfil office");
    // The reset writes the built-ins, and after that the same save succeeds.
    ASSERT_TRUE(reset_work_profiles(*store_).has_value());
    EXPECT_EQ(load_work_profiles(*store_), builtin_work_profiles());
    EXPECT_TRUE(save_work_profile(*store_, builtin_work_profiles()[0]).has_value());
}

// The user's other profiles may be in there: a save is refused, naming the
// document in the user's words, and only an explicit reset replaces it.
TEST_F(WorkProfileStore, AGarbledDocumentRefusesSavesAndStaysAsItWas) {
    // Unlike an empty list, this is not a list at all, so the save fails with a database read
    // error rather than "not found".
    store_text(R"({"not":"a list"})");
    WorkProfile p = builtin_work_profiles()[3];
    p.description = "outro";
    const auto refused = save_work_profile(*store_, p);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(),
              "Banco de dados: os perfis de trabalho gravados não puderam ser lidos (o documento não tem a forma esperada)");
    EXPECT_EQ(stored(), R"({"not":"a list"})");
    ASSERT_TRUE(reset_work_profiles(*store_).has_value());
    EXPECT_EQ(load_work_profiles(*store_), builtin_work_profiles());
}

TEST_F(WorkProfileStore, TheGuidIsTestedBeforeTheIdAndNothingIsWritten) {
    // The id "nope" is unknown, yet the GUID error comes first, so the power text is checked
    // before the id lookup.
    WorkProfile p{"nope", "n", "d", {}, {}, "{381B4222-F694-41F0-9685-FF5BB260DF2E}"};
    auto r = save_work_profile(*store_, p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "Parâmetro inválido: GUID de plano de energia inválido");
    p.power = std::nullopt;
    r = save_work_profile(*store_, p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "Não encontrado: perfil nope");
    // Neither refusal wrote anything, so the setting is still absent.
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(WorkProfileStore, OnlyTheFirstOfTwoProfilesWithOneIdIsReplaced) {
    // Array form, with two profiles sharing id "a".
    store_text(R"([["a","one","",[],[],null],["a","two","",[],[],null]])");
    ASSERT_TRUE(save_work_profile(*store_, WorkProfile{"a", "new", "", {}, {}, std::nullopt}).has_value());
    const auto list = load_work_profiles(*store_).value();
    // The list keeps both entries; only the first one with that id is replaced.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "new");
    EXPECT_EQ(list[1].name, "two");
}

TEST_F(WorkProfileStore, ConcurrentSavesOfDifferentProfilesAllSurvive) {
    // Each save reads, changes and writes the whole list: interleaved, one
    // thread's write would drop the other's change.
    for (int round = 0; round < 5; ++round) {
        std::vector<std::thread> threads;
        for (const auto& builtin : builtin_work_profiles()) {
            // Each thread gets its own copy of a built-in, and mutable lets it be edited. round is
            // captured by reference, which is fine because every thread is joined before round
            // changes.
            threads.emplace_back([&, p = builtin]() mutable {
                p.description = "round " + std::to_string(round);
                EXPECT_TRUE(save_work_profile(*store_, p).has_value());
            });
        }
        for (auto& t : threads) t.join();
        // From the first round on, the list is stored, so value() has something to return.
        const auto list = load_work_profiles(*store_).value();
        for (const auto& p : list)
            EXPECT_EQ(p.description, "round " + std::to_string(round)) << p.id;
    }
}

TEST_F(WorkProfileStore, AResetRestoresTheBuiltinsExactly) {
    // 36 hyphens pass the GUID text check, so the save goes through.
    ASSERT_TRUE(save_work_profile(*store_, WorkProfile{"battery", "b", "d", {}, {}, std::string(36, '-')}).has_value());
    ASSERT_TRUE(reset_work_profiles(*store_).has_value());
    EXPECT_EQ(load_work_profiles(*store_), builtin_work_profiles());
    // The reset rewrote the stored text itself, because the battery profile's original GUID is
    // back in it.
    EXPECT_NE(stored()->find("A1841308-3541-4FAB-BC81-F71556F20B4A"), std::string::npos);
}

}  // namespace
}  // namespace aw::business
