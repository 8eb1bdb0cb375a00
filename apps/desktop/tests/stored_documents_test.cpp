// A stored document that is there but cannot be read is never written over
// unkept and always has a way back: each reader answers an error naming the
// document in the user's words; each writer that changes part of it refuses,
// logs why and leaves its bytes as they were, also one that carries the whole
// document from a page that showed the defaults in its place;
// stored_document_reset for every document, and the work profiles' own reset
// to the factory profiles, first keep the damaged text, exactly, in a file of
// the data folder's `damaged/`, named in the log.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include <fstream>
#include <sstream>

#include "automation/automation_document.hpp"
#include "aw/business/work_profiles.hpp"
#include "aw/common/log.hpp"
#include "aw/gaming/library.hpp"
#include "aw/gaming/profiles.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/process/process_entry.hpp"
#include "aw/store/documents.hpp"
#include "aw/test_support/environment.hpp"
#include "aw/test_support/start_gate.hpp"
#include "commands/game_commands.hpp"
#include "commands/shell_commands.hpp"
#include "lib/folders.hpp"
#include "support/state_fixture.hpp"

namespace aw::app {
namespace {

using testing::StateFixture;

constexpr const char* kGameExe =
    "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Cyberpunk 2077\\bin\\x64\\Cyberpunk2077.exe";

enum class Writer { Command, Learning, Reader };

struct DocumentCase {
    std::string name;
    std::string key;
    std::string damaged;  // the stored text
    Writer writer;
    std::string command;  // for Writer::Command and Writer::Reader
    aw::json args;
    // Damaged while the program runs, after the start read it whole (the
    // lists in memory are then the ones read at the start).
    bool damaged_while_running = false;
};
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

std::string work_profiles_with_one_wrong_element() {
    aw::ordered_json list = business::work_profile_list_json(business::builtin_work_profiles());
    list[1]["close"] = 7;
    return list.dump();
}

// Two damages of each document: text that is not JSON, and JSON with one
// element of the wrong type.
struct Damage {
    std::string name;
    std::map<std::string, std::string> text;  // by document key
};
std::vector<Damage> damages() {
    return {
        {"NotJson",
         {{"lists", R"({"protected":["av.exe")"},
          {"ui", R"({"theme":)"},
          {"automation", "["},
          {"game_profiles", R"({"steam:2":)"},
          {"manual_games", R"([{"name":"A")"},
          {"work_profiles", R"([{"id":"office")"}}},
        {"OneWrongElement",
         {{"lists", R"({"protected":["av.exe",7],"optimize":[]})"},
          {"ui", R"({"theme":1,"language":"pt-BR"})"},
          {"automation", R"({"daily_diagnostic":"sim","last_cleanup":5})"},
          {"game_profiles", R"({"steam:2":{"close_apps":["a.exe"]},"steam:3":{"power_boost":"sim"}})"},
          {"manual_games", R"([{"name":"A","exe":"C:\\A\\a.exe"},7])"},
          {"work_profiles", work_profiles_with_one_wrong_element()}}},
    };
}

std::vector<DocumentCase> document_cases() {
    const aw::json work_profile = aw::json::parse(
        business::work_profile_json(business::builtin_work_profiles()[0]).dump());
    std::vector<DocumentCase> out;
    for (const Damage& damage : damages()) {
        const auto& d = damage.text;
        out.push_back({"GameProfileSave" + damage.name, "game_profiles", d.at("game_profiles"), Writer::Command,
                       "game_profile_save", {{"gameId", "steam:1"}, {"profile", aw::json::object()}}});
        out.push_back({"SessionLearning" + damage.name, "game_profiles", d.at("game_profiles"), Writer::Learning, "", {}});
        out.push_back({"WorkProfileSave" + damage.name, "work_profiles", d.at("work_profiles"), Writer::Command,
                       "work_profile_save", {{"profile", work_profile}}});
        out.push_back({"GameAdd" + damage.name, "manual_games", d.at("manual_games"), Writer::Command, "game_add",
                       {{"name", "Cyberpunk"}, {"exe", kGameExe}}});
        out.push_back({"GameRemove" + damage.name, "manual_games", d.at("manual_games"), Writer::Command, "game_remove",
                       {{"exe", "C:\\A\\a.exe"}}});
        const aw::json list_change = {{"name", "b.exe"}, {"list", "protected"}, {"member", true}};
        out.push_back({"ListSet" + damage.name, "lists", d.at("lists"), Writer::Command, "list_set", list_change});
        out.push_back({"ListSetWhileRunning" + damage.name, "lists", d.at("lists"), Writer::Command, "list_set",
                       list_change, true});
        // The settings page shows the defaults in place of these: a change
        // from it would replace the user's other stored choices.
        out.push_back({"SettingsSet" + damage.name, "ui", d.at("ui"), Writer::Command, "settings_set",
                       {{"settings", {{"theme", "light"}, {"language", "en"}}}}});
        out.push_back({"SettingsChange" + damage.name, "ui", d.at("ui"), Writer::Command, "settings_change",
                       {{"change", {{"theme", "light"}}}}});
        out.push_back({"AutomationSet" + damage.name, "automation", d.at("automation"), Writer::Command,
                       "automation_set", {{"config", {{"auto_boost", true}, {"last_cleanup", 99}}}}});
        out.push_back({"AutomationChange" + damage.name, "automation", d.at("automation"), Writer::Command,
                       "automation_change", {{"change", {{"daily_diagnostic", true}}}}});
        // The pages read these and show the error (with the way back) rather
        // than defaults or built-ins.
        out.push_back({"ListsGet" + damage.name, "lists", d.at("lists"), Writer::Reader, "lists_get", {}});
        out.push_back({"SettingsGet" + damage.name, "ui", d.at("ui"), Writer::Reader, "settings_get", {}});
        out.push_back({"AutomationGet" + damage.name, "automation", d.at("automation"), Writer::Reader,
                       "automation_get", {}});
        out.push_back({"WorkProfiles" + damage.name, "work_profiles", d.at("work_profiles"), Writer::Reader,
                       "work_profiles", {}});
        out.push_back({"WorkProfilePreview" + damage.name, "work_profiles", d.at("work_profiles"), Writer::Reader,
                       "work_profile_preview", {{"id", "office"}}});
    }
    return out;
}

class DocumentFixture : public StateFixture {
protected:
    std::vector<std::filesystem::path> kept_files() {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path() / "damaged", ec)) out.push_back(e.path());
        return out;
    }
    static std::string file_text(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static std::string unreadable(const std::string& key) {
        return "Banco de dados: " + std::string(store::stored_document(key)->unreadable) + " (";
    }
    std::string raw_text(const std::string& key) {
        std::string out;
        sql("SELECT 1");  // opens the second connection
        const std::string q = "SELECT value_json FROM settings WHERE key = '" + key + "'";
        sqlite3_exec(
            raw_, q.c_str(),
            [](void* into, int, char** values, char**) {
                *static_cast<std::string*>(into) = values[0] ? values[0] : "";
                return 0;
            },
            &out, nullptr);
        return out;
    }
};

class DamagedDocument : public DocumentFixture, public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(DamagedDocument, IsNeverWrittenOver) {
    const DocumentCase& c = GetParam();
    // Adding a game needs its executable on the machine: the simulated one
    // has it, the real Windows the Windows build is tested on does not.
    if (c.command == "game_add" && !machine_.simulated()) GTEST_SKIP() << "no " << kGameExe << " on this machine";
    if (c.damaged_while_running) {
        ASSERT_TRUE(ok("list_set", {{"name", "a.exe"}, {"list", "protected"}, {"member", true}}).is_object());
    }
    store_raw(c.key, c.damaged);
    ASSERT_EQ(raw_text(c.key), c.damaged);
    if (c.key == "lists" && !c.damaged_while_running) state_->lists.write()->stored_unread = true;  // as the start-up found them

    aw::log::CaptureSink log;
    std::string error;
    if (c.writer != Writer::Learning) {
        const Answer a = call(c.command, c.args);
        ASSERT_EQ(a.kind, Answer::Kind::Failure) << a.json;
        error = aw::json::parse(a.json).get<std::string>();
    } else {
        // What the end of a session does with the executables it saw.
        auto learned = gaming::learn_known_exes(*store_, "steam:1", {kGameExe});
        ASSERT_FALSE(learned);
        error = learned.error().display();
    }
    // The user's words, never the internal key.
    EXPECT_TRUE(error.starts_with(unreadable(c.key))) << error;
    EXPECT_EQ(error.find(c.key), std::string::npos) << error;
    EXPECT_EQ(raw_text(c.key), c.damaged);
    EXPECT_TRUE(kept_files().empty());
    if (c.writer == Writer::Reader) return;
    const auto records = log.records();
    EXPECT_TRUE(std::ranges::any_of(records, [&](const auto& r) {
        return r.level == aw::log::Level::Error && r.fields_json.find(c.key) != std::string::npos;
    })) << records.size() << " log lines";
}

INSTANTIATE_TEST_SUITE_P(Writers, DamagedDocument, ::testing::ValuesIn(document_cases()),
                         [](const auto& info) { return info.param.name; });

class StoredDocuments : public DocumentFixture {};

// ---- the way back --------------------------------------------------------------------------

// What each document holds once reset.
std::string default_text(const std::string& key) {
    if (key == "lists") return aw::to_compact(lists_json(Lists{}));
    if (key == "ui") return aw::to_compact(settings_json(kDefaultSettings));
    if (key == "automation") return aw::to_compact(config_json(Config{}));
    if (key == "game_profiles") return "{}";
    if (key == "manual_games") return "[]";
    return aw::to_compact(business::work_profile_list_json(business::builtin_work_profiles()));
}

// How a replacing call is made: stored_document_reset, or the work profiles'
// reset to the factory profiles.
struct ReplaceCase {
    std::string name;
    std::string key;
    std::string damaged;
    std::string command;
    aw::json args;
    std::string stored;  // the document afterwards
};
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

std::vector<ReplaceCase> replace_cases() {
    std::vector<ReplaceCase> out;
    for (const Damage& damage : damages()) {
        for (const auto& doc : store::kStoredDocuments) {
            const std::string key(doc.key);
            static const std::map<std::string, std::string> kNames = {
                {"lists", "Lists"},         {"ui", "Ui"},                   {"automation", "Automation"},
                {"game_profiles", "GameProfiles"}, {"manual_games", "ManualGames"}, {"work_profiles", "WorkProfiles"}};
            const std::string camel = kNames.at(key);
            out.push_back({"Reset" + camel + damage.name, key, damage.text.at(key), "stored_document_reset",
                           {{"name", key}}, default_text(key)});
        }
        out.push_back({"WorkProfileReset" + damage.name, "work_profiles", damage.text.at("work_profiles"),
                       "work_profile_reset", aw::json::object(), default_text("work_profiles")});
    }
    return out;
}

class DamagedDocumentReplaced : public DocumentFixture, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(DamagedDocumentReplaced, OnlyOnceItsTextIsKeptExactly) {
    const ReplaceCase& c = GetParam();
    store_raw(c.key, c.damaged);
    if (c.key == "lists") state_->lists.write()->stored_unread = true;  // as the start-up found them

    aw::log::CaptureSink log;
    const Answer a = call(c.command, c.args);
    ASSERT_EQ(a.kind, Answer::Kind::Success) << a.json;
    const auto files = kept_files();
    ASSERT_EQ(files.size(), 1u);
    const std::string file_name = files[0].filename().string();
    EXPECT_TRUE(file_name.starts_with(c.key + "-")) << file_name;
    EXPECT_TRUE(file_name.ends_with("Z.json")) << file_name;
    EXPECT_EQ(file_text(files[0]), c.damaged);
    if (c.command == "stored_document_reset") {
        EXPECT_EQ(aw::json::parse(a.json)["kept"], path_text(files[0])) << a.json;
    }
    EXPECT_TRUE(std::ranges::any_of(log.records(), [&](const auto& r) {
        return r.level == aw::log::Level::Warn && r.fields_json.find(file_name) != std::string::npos;
    }));
    EXPECT_EQ(raw_text(c.key), c.stored);

    // The document reads again: a second reset has nothing to replace, and
    // says so as a reset that is done.
    EXPECT_EQ(ok("stored_document_reset", {{"name", c.key}}),
              aw::ordered_json::parse(R"({"kept":null,"already_whole":true})"));
    EXPECT_EQ(kept_files().size(), 1u);
    EXPECT_EQ(raw_text(c.key), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Documents, DamagedDocumentReplaced, ::testing::ValuesIn(replace_cases()),
                         [](const auto& info) { return info.param.name; });

// The protection lists in memory follow the reset: the processes page and the
// plan act on the empty lists again, and a name can be added.
TEST_F(StoredDocuments, ResetListsAreUsedAtOnce) {
    store_raw("lists", R"({"protected":["av.exe")");
    state_->lists.write()->stored_unread = true;
    ASSERT_EQ(call("lists_get").kind, Answer::Kind::Failure);
    ASSERT_EQ(call("stored_document_reset", {{"name", "lists"}}).kind, Answer::Kind::Success);
    EXPECT_FALSE(state_->lists.read()->stored_unread);
    EXPECT_EQ(ok("list_set", {{"name", "av.exe"}, {"list", "protected"}, {"member", true}}),
              aw::ordered_json::parse(R"({"protected":["av.exe"],"optimize":[]})"));
}

// While the stored lists cannot be read, no process is answered as
// unprotected: its membership is unknown (null) in every row until the way
// back was taken, and the lists then mark the rows again.
TEST_F(StoredDocuments, ProcessesAnswerUnknownProtectionWhileTheListsCannotBeRead) {
    const auto row = [](std::uint32_t pid, std::string name) {
        process::ProcessEntry e;
        e.pid = pid;
        e.name = std::move(name);
        e.exe = "C:\\Apps\\" + e.name;
        e.start_time = 100 + pid;
        e.category = process::ProcessClass::User;
        return e;
    };
    state_->monitor->publish([&](monitor::MonitorDynamic& d) {
        d.process_rows = {row(10, "Discord.exe"), row(11, "WINWORD.EXE")};
    });
    const auto membership = [&] {
        std::vector<std::pair<aw::ordered_json, aw::ordered_json>> out;
        for (const auto& r : ok("processes")) out.emplace_back(r["user_protected"], r["in_optimize_list"]);
        return out;
    };
    using Pair = std::pair<aw::ordered_json, aw::ordered_json>;

    ASSERT_TRUE(ok("list_set", {{"name", "discord.exe"}, {"list", "protected"}, {"member", true}}).is_object());
    EXPECT_EQ(membership(), (std::vector<Pair>{{true, false}, {false, false}}));

    const std::string damaged = R"({"protected":["discord.exe"],"optim)";
    store_raw("lists", damaged);
    state_->lists.write()->stored_unread = true;  // as the start-up found them
    EXPECT_EQ(membership(), (std::vector<Pair>{{nullptr, nullptr}, {nullptr, nullptr}}));
    // Every other field as before: the rows are still listed.
    const auto rows = ok("processes");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["name"], "Discord.exe");
    EXPECT_EQ(call("lists_get").kind, Answer::Kind::Failure);
    EXPECT_EQ(raw_text("lists"), damaged);

    ok("stored_document_reset", {{"name", "lists"}});
    EXPECT_EQ(membership(), (std::vector<Pair>{{false, false}, {false, false}}));
    ok("list_set", {{"name", "discord.exe"}, {"list", "protected"}, {"member", true}});
    EXPECT_EQ(membership(), (std::vector<Pair>{{true, false}, {false, false}}));
}

// A stored document that is JSON of the wrong shape: the reason the pages show
// is the user's words, with the field where one is known, and no word of the
// JSON reader's English nor a type of the program.
struct ShapeCase {
    std::string name;
    std::string key;
    std::string stored;
    std::string command;  // a reader or writer that answers the document's error
    aw::json args;
    std::string reason;
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class WrongShapeDocument : public DocumentFixture, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(WrongShapeDocument, IsExplainedInTheUsersWords) {
    const ShapeCase& c = GetParam();
    store_raw(c.key, c.stored);
    if (c.key == "lists") state_->lists.write()->stored_unread = true;
    const Answer a = call(c.command, c.args);
    ASSERT_EQ(a.kind, Answer::Kind::Failure) << a.json;
    const std::string text = aw::json::parse(a.json).get<std::string>();
    EXPECT_EQ(text, unreadable(c.key) + c.reason + ")");
    for (const char* word : {"invalid", "expected", "struct", "missing", "type:", "`", "Profile", "ManualGame"})
        EXPECT_EQ(text.find(word), std::string::npos) << word << " in " << text;
}

std::vector<ShapeCase> shape_cases() {
    constexpr std::string_view kShape = "o documento não tem a forma esperada";
    const auto with = [&](std::string_view field) { return fmt::format("{}: {}", kShape, field); };
    aw::ordered_json work = business::work_profile_list_json(business::builtin_work_profiles());
    work[0].erase("close");
    return {
        {"ListsMissingField", "lists", R"({"protected":["av.exe"]})", "lists_get", aw::json::object(),
         with("falta o campo “optimize”")},
        {"UiValueOfWrongType", "ui", R"({"theme":1,"language":"pt-BR"})", "settings_get", aw::json::object(),
         std::string(kShape)},
        {"AutomationValueOfWrongType", "automation", R"({"daily_diagnostic":"sim"})", "automation_get",
         aw::json::object(), std::string(kShape)},
        {"GameProfilesFieldOfWrongType", "game_profiles", R"({"steam:3":{"power_boost":"sim"}})",
         "game_profile_save", {{"gameId", "steam:1"}, {"profile", aw::json::object()}},
         with("o campo “power_boost” não tem o tipo esperado")},
        {"ManualGamesWrongElement", "manual_games", R"([{"name":"A"}])", "game_remove", {{"exe", "C:\\A\\a.exe"}},
         std::string(kShape)},
        {"WorkProfilesMissingField", "work_profiles", work.dump(), "work_profiles", aw::json::object(),
         with("falta o campo “close”")},
    };
}

INSTANTIATE_TEST_SUITE_P(Documents, WrongShapeDocument, ::testing::ValuesIn(shape_cases()),
                         [](const auto& info) { return info.param.name; });

// Nothing is replaced without its copy: where the copy cannot be written, or
// the database cannot be read, the document stays as it is.
TEST_F(StoredDocuments, NoCopyNoReplacement) {
    const std::string damaged = R"({"steam:2":)";
    store_raw("game_profiles", damaged);
    {
        std::ofstream blocker(dir_.path() / "damaged");  // a file where the folder goes
    }
    aw::log::CaptureSink log;
    const Answer refused = call("stored_document_reset", {{"name", "game_profiles"}});
    ASSERT_EQ(refused.kind, Answer::Kind::Failure);
    const std::string refusal = aw::json::parse(refused.json).get<std::string>();
    EXPECT_TRUE(refusal.starts_with("E/S: não foi possível guardar uma cópia do documento ilegível")) << refusal;
    // What to do, not the system's code.
    EXPECT_NE(refusal.find("há um arquivo com o nome da pasta; mova ou apague esse arquivo e tente de novo"),
              std::string::npos)
        << refusal;
    EXPECT_EQ(refusal.find("os error"), std::string::npos) << refusal;
    EXPECT_EQ(raw_text("game_profiles"), damaged);
    EXPECT_TRUE(std::ranges::any_of(log.records(), [](const auto& r) { return r.level == aw::log::Level::Error; }));
    std::filesystem::remove(dir_.path() / "damaged");

    break_settings();
    const Answer unread = call("settings_set", {{"settings", {{"theme", "light"}, {"language", "en"}}}});
    ASSERT_EQ(unread.kind, Answer::Kind::Failure);
    EXPECT_TRUE(aw::json::parse(unread.json).get<std::string>().starts_with(unreadable("ui"))) << unread.json;
    repair_settings();
    EXPECT_TRUE(kept_files().empty());
}

TEST_F(StoredDocuments, ResetNamesOnlyTheSixDocumentsAndLeavesAnAbsentOneToItsDefault) {
    const Answer unknown = call("stored_document_reset", {{"name", "Lists"}});
    ASSERT_EQ(unknown.kind, Answer::Kind::Failure);
    EXPECT_EQ(aw::json::parse(unknown.json), "Parâmetro inválido: documento desconhecido");
    EXPECT_EQ(ok("stored_document_reset", {{"name", "manual_games"}}),
              aw::ordered_json::parse(R"({"kept":null,"already_whole":false})"));
    EXPECT_EQ(raw_text("manual_games"), "[]");
    EXPECT_TRUE(kept_files().empty());
}



// ---- one writer at a time ----------------------------------------------------------------------

// Writers of one document started together, as two tabs or a tab and a
// session's end do: every change answered as done is in the stored document
// afterwards. Each document is long, so that a writer's read lies far from
// its write. The long documents are made when the case runs, not when the
// program starts: every start (a listing, a filter naming another case) would
// otherwise build them all, and under Wine's heap checker, which walks every
// block at every heap call, that start alone outlasts the run.
struct Together {
    std::string name;
    std::string key;
    std::function<aw::json()> before;  // the stored document at each round's start
    std::vector<std::function<bool(AppState&)>> writers;  // true: answered as done
    std::function<bool(const aw::json& stored)> holds;    // every change is there
};
void PrintTo(const Together& c, std::ostream* os) { *os << c.name; }

constexpr const char* kGta = "C:\\Program Files\\Rockstar Games\\Grand Theft Auto V\\GTA5.exe";
constexpr const char* kWitcher = "C:\\GOG Games\\The Witcher 3 Wild Hunt GOTY\\bin\\x64\\witcher3.exe";
constexpr const char* kValorant = "C:\\Riot Games\\VALORANT\\live\\VALORANT.exe";
// The number of entries of each long document.
int long_count() { return aw::test_support::volume(2000); }

bool has_exe(const aw::json& games, std::string_view exe) {
    return std::ranges::any_of(games, [&](const aw::json& g) { return g["exe"] == exe; });
}

aw::json long_manual_list(bool with_valorant) {
    aw::json list = aw::json::array();
    for (int i = 0, n = long_count(); i < n; ++i)
        list.push_back({{"name", fmt::format("Jogo {}", i)}, {"exe", fmt::format("C:\\Jogos\\{}\\jogo.exe", i)}});
    if (with_valorant) list.push_back({{"name", "VALORANT"}, {"exe", kValorant}});
    return list;
}

aw::json long_lists() {
    aw::json lists = {{"protected", aw::json::array()}, {"optimize", aw::json::array()}};
    for (int i = 0, n = long_count(); i < n; ++i) lists["protected"].push_back(fmt::format("p{}.exe", i));
    return lists;
}

aw::json long_game_profiles() {
    aw::json profiles = aw::json::object();
    for (int i = 0, n = long_count(); i < n; ++i) profiles[fmt::format("steam:{}", 100 + i)] = {{"close_apps", {"x.exe"}}};
    return profiles;
}

aw::json long_work_profiles() {
    aw::ordered_json work = business::work_profile_list_json(business::builtin_work_profiles());
    for (int i = 0, n = long_count(); i < n; ++i)
        work.push_back(business::work_profile_json({fmt::format("extra-{}", i), "Extra", "", {}, {"x.exe"}, {}}));
    return aw::json::parse(work.dump());
}

std::vector<Together> together_cases() {
    const auto add = [](const char* exe) {
        return [exe](AppState& s) { return app::game_add(s, "", exe).has_value(); };
    };
    const auto work_save = [](std::size_t index, const char* close) {
        return [index, close](AppState& s) {
            business::WorkProfile p = business::builtin_work_profiles()[index];
            p.close = {close};
            return business::save_work_profile(*s.store, p).has_value();
        };
    };
    const auto closes = [](const aw::json& doc, std::string_view id, std::string_view name) {
        return std::ranges::any_of(doc, [&](const aw::json& p) {
            return p["id"] == id && p["close"] == aw::json::array({name});
        });
    };
    return {
        {"TwoGamesAdded", "manual_games", [] { return long_manual_list(false); }, {add(kGta), add(kWitcher)},
         [](const aw::json& d) { return has_exe(d, kGta) && has_exe(d, kWitcher); }},
        {"TwoGamesAddedAndOneRemoved", "manual_games", [] { return long_manual_list(true); },
         {add(kGta), add(kWitcher), [](AppState& s) { return app::game_remove(s, kValorant).has_value(); }},
         [](const aw::json& d) { return has_exe(d, kGta) && has_exe(d, kWitcher) && !has_exe(d, kValorant); }},
        {"TwoNamesProtected", "lists", long_lists,
         {[](AppState& s) { return list_set(s, "a.exe", "protected", true).has_value(); },
          [](AppState& s) { return list_set(s, "b.exe", "optimize", true).has_value(); }},
         [](const aw::json& d) {
             return std::ranges::count(d["protected"], "a.exe") == 1 && std::ranges::count(d["optimize"], "b.exe") == 1;
         }},
        {"GameProfileSavedWhileASessionLearns", "game_profiles", long_game_profiles,
         {[](AppState& s) {
              gaming::Profile p;
              p.close_apps = {"a.exe"};
              return gaming::save_game_profile(*s.store, "steam:1", p).has_value();
          },
          [](AppState& s) { return gaming::learn_known_exes(*s.store, "steam:2", {kGta}).has_value(); }},
         [](const aw::json& d) {
             return d.contains("steam:1") && d["steam:1"]["close_apps"] == aw::json::array({"a.exe"}) &&
                    d.contains("steam:2") && d["steam:2"]["known_exes"] == aw::json::array({kGta});
         }},
        {"TwoWorkProfilesSaved", "work_profiles", long_work_profiles, {work_save(0, "a.exe"), work_save(1, "b.exe")},
         [closes](const aw::json& d) { return closes(d, "office", "a.exe") && closes(d, "dev", "b.exe"); }},
    };
}

class WritersTogether : public DocumentFixture, public ::testing::WithParamInterface<Together> {};

TEST_P(WritersTogether, LoseNoChange) {
    const Together& c = GetParam();
    // Adding a game needs its executable on the machine: the simulated one
    // has them, the real Windows the Windows build is tested on does not.
    if (c.key == "manual_games" && !machine_.simulated()) GTEST_SKIP() << "no game executables on this machine";
    const std::string before = c.before().dump();
    for (int round = 0; round < 20; ++round) {
        store_raw(c.key, before);
        aw::test_support::StartGate start(c.writers.size());
        std::vector<char> done(c.writers.size(), 0);
        {
            std::vector<std::jthread> threads;
            for (std::size_t i = 0; i < c.writers.size(); ++i)
                threads.emplace_back([&, i] {
                    start.arrive_and_wait();
                    done[i] = c.writers[i](*state_) ? 1 : 0;
                });
        }
        ASSERT_TRUE(std::ranges::all_of(done, [](char d) { return d == 1; })) << "round " << round;
        const auto stored = aw::json::parse(raw_text(c.key));
        ASSERT_TRUE(c.holds(stored)) << "round " << round << ": a change answered as done is not stored";
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, WritersTogether, ::testing::ValuesIn(together_cases()),
                         [](const auto& info) { return info.param.name; });

// The game documents that cannot be read do not stop the library or the
// preparation: the library still lists the detected games and the preview
// answers the default profile, each with the error naming the document, which
// is gone once the way back was taken.
struct GameDocumentCase {
    std::string name;
    std::string key;
    std::string damaged;
};
void PrintTo(const GameDocumentCase& c, std::ostream* os) { *os << c.name; }

std::vector<GameDocumentCase> game_document_cases() {
    std::vector<GameDocumentCase> out;
    for (const Damage& damage : damages())
        for (const char* key : {"manual_games", "game_profiles"})
            out.push_back({std::string(key == std::string("manual_games") ? "ManualGames" : "GameProfiles") + damage.name,
                           key, damage.text.at(key)});
    return out;
}

class UnreadableGameDocument : public DocumentFixture, public ::testing::WithParamInterface<GameDocumentCase> {};

TEST_P(UnreadableGameDocument, IsNamedBesideTheLibraryAndTheDefaultsUntilItsWayBack) {
    const GameDocumentCase& c = GetParam();
    const auto before = ok("games_list");
    if (!machine_.simulated()) GTEST_SKIP() << "no game is installed on this machine";
    ASSERT_FALSE(before["games"].empty());
    EXPECT_TRUE(before["manual_games_error"].is_null());
    const std::string game = before["games"][0]["id"].get<std::string>();
    ASSERT_EQ(call("game_profile_save", {{"gameId", game}, {"profile", {{"close_apps", {"spotify.exe"}},
                                                                        {"priority_boost", false}}}})
                  .kind,
              Answer::Kind::Success);
    const auto saved = ok("boost_preview", {{"gameId", game}});
    EXPECT_TRUE(saved["profile_error"].is_null());
    EXPECT_FALSE(saved["profile"]["priority_boost"].get<bool>());

    store_raw(c.key, c.damaged);
    const auto library = ok("games_list");
    const auto preview = ok("boost_preview", {{"gameId", game}});
    if (c.key == "manual_games") {
        EXPECT_EQ(library["games"], before["games"]);
        ASSERT_TRUE(library["manual_games_error"].is_string()) << library.dump();
        EXPECT_TRUE(library["manual_games_error"].get<std::string>().starts_with(unreadable(c.key)))
            << library["manual_games_error"];
        EXPECT_TRUE(preview["profile_error"].is_null());
    } else {
        EXPECT_EQ(library, before);
        // The defaults, and why they stand in for the stored profile.
        EXPECT_EQ(preview["profile"].dump(),
                  R"({"close_apps":[],"reduce_apps":[],"power_boost":true,"priority_boost":true,"known_exes":[]})");
        ASSERT_TRUE(preview["profile_error"].is_string()) << preview.dump();
        EXPECT_TRUE(preview["profile_error"].get<std::string>().starts_with(unreadable(c.key)))
            << preview["profile_error"];
    }
    EXPECT_EQ(raw_text(c.key), c.damaged);

    ok("stored_document_reset", {{"name", c.key}});
    EXPECT_TRUE(ok("games_list")["manual_games_error"].is_null());
    EXPECT_TRUE(ok("boost_preview", {{"gameId", game}})["profile_error"].is_null());
}

INSTANTIATE_TEST_SUITE_P(Documents, UnreadableGameDocument, ::testing::ValuesIn(game_document_cases()),
                         [](const ::testing::TestParamInfo<GameDocumentCase>& i) { return i.param.name; });

}  // namespace
}  // namespace aw::app
