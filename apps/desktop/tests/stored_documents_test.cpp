// A stored document that is there but cannot be read is never written over:
// each writer of the game profiles, the work profiles and the manual games
// answers an error naming the document, logs why, and leaves its bytes as
// they were.
#include <gtest/gtest.h>

#include "aw/business/work_profiles.hpp"
#include "aw/common/log.hpp"
#include "aw/gaming/library.hpp"
#include "aw/gaming/profiles.hpp"
#include "support/state_fixture.hpp"

namespace aw::app {
namespace {

using testing::StateFixture;

constexpr const char* kGameExe =
    "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Cyberpunk 2077\\bin\\x64\\Cyberpunk2077.exe";

enum class Writer { Command, Learning };

struct DocumentCase {
    std::string name;
    std::string key;
    std::string damaged;  // the stored text
    Writer writer;
    std::string command;  // for Writer::Command
    aw::json args;
};
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

std::string work_profiles_with_one_wrong_element() {
    aw::ordered_json list = business::work_profile_list_json(business::builtin_work_profiles());
    list[1]["close"] = 7;
    return list.dump();
}

std::vector<DocumentCase> document_cases() {
    struct Damage {
        std::string name;
        std::string game_profiles, work_profiles, manual_games;
    };
    const std::vector<Damage> damages = {
        {"NotJson", R"({"steam:2":)", R"([{"id":"office")", R"([{"name":"A")"},
        {"OneWrongElement", R"({"steam:2":{"close_apps":["a.exe"]},"steam:3":{"power_boost":"sim"}})",
         work_profiles_with_one_wrong_element(), R"([{"name":"A","exe":"C:\\A\\a.exe"},7])"},
    };
    const aw::json work_profile = aw::json::parse(
        business::work_profile_json(business::builtin_work_profiles()[0]).dump());
    std::vector<DocumentCase> out;
    for (const Damage& d : damages) {
        out.push_back({"GameProfileSave" + d.name, "game_profiles", d.game_profiles, Writer::Command,
                       "game_profile_save", {{"gameId", "steam:1"}, {"profile", aw::json::object()}}});
        out.push_back({"SessionLearning" + d.name, "game_profiles", d.game_profiles, Writer::Learning, "", {}});
        out.push_back({"WorkProfileSave" + d.name, "work_profiles", d.work_profiles, Writer::Command,
                       "work_profile_save", {{"profile", work_profile}}});
        out.push_back({"GameAdd" + d.name, "manual_games", d.manual_games, Writer::Command, "game_add",
                       {{"name", "Cyberpunk"}, {"exe", kGameExe}}});
        out.push_back({"GameRemove" + d.name, "manual_games", d.manual_games, Writer::Command, "game_remove",
                       {{"exe", "C:\\A\\a.exe"}}});
    }
    return out;
}

class DamagedDocument : public StateFixture, public ::testing::WithParamInterface<DocumentCase> {
protected:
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

TEST_P(DamagedDocument, IsNeverWrittenOver) {
    const DocumentCase& c = GetParam();
    // Adding a game needs its executable on the machine: the simulated one
    // has it, the real Windows the Windows build is tested on does not.
    if (c.command == "game_add" && !machine_.simulated()) GTEST_SKIP() << "no " << kGameExe << " on this machine";
    sql("INSERT OR REPLACE INTO settings VALUES ('" + c.key + "', '" + c.damaged + "')");
    ASSERT_EQ(raw_text(c.key), c.damaged);

    aw::log::CaptureSink log;
    std::string error;
    if (c.writer == Writer::Command) {
        const Answer a = call(c.command, c.args);
        ASSERT_EQ(a.kind, Answer::Kind::Failure) << a.json;
        error = aw::json::parse(a.json).get<std::string>();
    } else {
        // What the end of a session does with the executables it saw.
        auto learned = gaming::learn_known_exes(*store_, "steam:1", {kGameExe});
        ASSERT_FALSE(learned);
        error = learned.error().display();
    }
    EXPECT_TRUE(error.starts_with("Banco de dados: ")) << error;
    EXPECT_NE(error.find("'" + c.key + "'"), std::string::npos) << error;
    EXPECT_EQ(raw_text(c.key), c.damaged);
    const auto records = log.records();
    EXPECT_TRUE(std::ranges::any_of(records, [&](const auto& r) {
        return r.level == aw::log::Level::Error && r.fields_json.find(c.key) != std::string::npos;
    })) << records.size() << " log lines";
}

INSTANTIATE_TEST_SUITE_P(Writers, DamagedDocument, ::testing::ValuesIn(document_cases()),
                         [](const auto& info) { return info.param.name; });

class StoredDocuments : public StateFixture {};

// The library still lists the detected games when the manual list cannot be
// read.
TEST_F(StoredDocuments, AnUnreadableManualListLeavesTheDetectedGamesListed) {
    const auto detected = ok("games_list");
    if (!machine_.simulated()) GTEST_SKIP() << "no game is installed on this machine";
    ASSERT_FALSE(detected.empty());
    sql(R"(INSERT OR REPLACE INTO settings VALUES ('manual_games', '[{"name":"A","exe":"C:\\A\\a.exe"},7]'))");
    EXPECT_EQ(ok("games_list"), detected);
}

}  // namespace
}  // namespace aw::app
