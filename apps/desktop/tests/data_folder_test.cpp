// The program's own files in its data folder are reached without following a
// link from the data folder down: a link planted where a copy of a damaged
// document, the log, the database, the instance lock or the instance file
// goes (a folder link, a file link, a
// dangling link, or a second hard link to a file elsewhere) is refused by
// every writer that reaches it, with a text that says where, and nothing
// outside is written, appended or deleted. The data folder itself may be a
// link when the program runs unelevated (a moved profile); elevated, its own
// name is reached as the names in it are. Links cannot be made under Wine:
// those cases skip there, the hard links run.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "aw/business/work_profiles.hpp"
#include "aw/cleanup/cleanup.hpp"
#include "aw/common/log.hpp"
#include "aw/store/documents.hpp"
#include "aw/test_support/drive_system.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/file_walk.hpp"
#include "commands/shell_commands.hpp"
#include "lib/data_folder.hpp"
#include "lib/folders.hpp"
#include "lib/instance.hpp"
#include "lib/logging.hpp"
#include "support/state_fixture.hpp"

namespace aw::app {
namespace {

namespace fs = std::filesystem;
using testing::StateFixture;
using test_support::TempFolder;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Every entry below a folder, with its bytes (a folder as "/", a link as "->").
std::map<std::string, std::string> contents(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const auto name = fs::relative(it->path(), root).generic_string();
        if (it->is_symlink()) out[name] = "->";
        else if (it->is_directory()) out[name] = "/";
        else out[name] = read_file(it->path());
    }
    return out;
}

enum class Kind { FolderLink, FileLink, DanglingLink, HardLink };

std::string kind_name(Kind k) {
    switch (k) {
        case Kind::FolderLink: return "FolderLink";
        case Kind::FileLink: return "FileLink";
        case Kind::DanglingLink: return "DanglingLink";
        case Kind::HardLink: return "HardLink";
    }
    return "";
}

// A folder outside the data folder, which nothing may change: a file, a
// folder, twenty files named as logs, and what a data folder holds: an
// instance file and twenty logs in `logs`.
class Outside {
public:
    Outside() {
        write_file(dir_ / "alvo.json", "original");
        write_file(dir_ / "pasta" / "x.txt", "x");
        write_file(dir_ / "instance.json", "original");
        for (int day = 1; day <= 20; ++day) {
            write_file(dir_ / fmt::format("ardentwave.2030-01-{:02}.log", day), "linha antiga\n");
            write_file(dir_ / "logs" / fmt::format("ardentwave.2030-01-{:02}.log", day), "linha antiga\n");
        }
        before_ = contents(dir_.path());
    }
    // Plants `kind` at `at`; false when this file system cannot make it.
    bool plant(Kind kind, const fs::path& at) const {
        fs::create_directories(at.parent_path());
        std::error_code ec;
        switch (kind) {
            case Kind::FolderLink: fs::create_directory_symlink(dir_.path(), at, ec); break;
            case Kind::FileLink: fs::create_symlink(dir_ / "alvo.json", at, ec); break;
            case Kind::DanglingLink: fs::create_symlink(dir_ / "nenhum.json", at, ec); break;
            case Kind::HardLink:
                fs::create_hard_link(dir_ / "alvo.json", at, ec);
                return !ec && fs::exists(at);
        }
        // Under Wine the call succeeds and makes nothing.
        return !ec && fs::is_symlink(fs::symlink_status(at));
    }
    // Nothing written, appended or deleted there; no hard link's bytes changed.
    void expect_untouched() const {
        EXPECT_EQ(contents(dir_.path()), before_);
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "nenhum.json")));
    }

private:
    TempFolder dir_{"aw-fora"};
    std::map<std::string, std::string> before_;
};

bool any_error_naming(const aw::log::CaptureSink& log, std::string_view what) {
    for (const auto& r : log.records())
        if (r.level == aw::log::Level::Error && r.fields_json.find(what) != std::string::npos) return true;
    return false;
}

// ---- the copies of damaged documents ---------------------------------------------------------

// Every writer that keeps a damaged document's text before replacing it.
struct Writer {
    std::string name;
    std::string key;
    std::string damaged;
    std::string command;
    aw::json args;
};

std::vector<Writer> writers() {
    std::vector<Writer> out;
    const std::map<std::string, std::pair<std::string, std::string>> docs = {
        {"lists", {"Lists", R"({"protected":["av.exe")"}},
        {"ui", {"Ui", R"({"theme":)"}},
        {"automation", {"Automation", "["}},
        {"game_profiles", {"GameProfiles", R"({"steam:2":)"}},
        {"manual_games", {"ManualGames", R"([{"name":"A")"}},
        {"work_profiles", {"WorkProfiles", R"([{"id":"office")"}}};
    for (const auto& doc : store::kStoredDocuments) {
        const auto& [camel, damaged] = docs.at(std::string(doc.key));
        out.push_back({"Reset" + camel, std::string(doc.key), damaged, "stored_document_reset", {{"name", doc.key}}});
    }
    // settings_set and automation_set refuse a damaged document rather than
    // replace it (stored_documents_test), so they keep no copy.
    out.push_back({"WorkProfileReset", "work_profiles", docs.at("work_profiles").second, "work_profile_reset",
                   aw::json::object()});
    return out;
}

enum class CopyEntry { DamagedFolder, PredictedName };

struct CopyCase {
    Writer writer;
    CopyEntry entry;
    Kind kind;
};
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.writer.name; }

std::vector<CopyCase> copy_cases() {
    std::vector<CopyCase> out;
    for (const Writer& w : writers())
        for (CopyEntry e : {CopyEntry::DamagedFolder, CopyEntry::PredictedName})
            for (Kind k : {Kind::FolderLink, Kind::FileLink, Kind::DanglingLink}) out.push_back({w, e, k});
    return out;
}

class DataFolderFixture : public StateFixture {
protected:
    // The stored value's bytes and storage type.
    std::pair<std::string, std::string> raw(const std::string& key) {
        std::pair<std::string, std::string> out;
        sql("SELECT 1");  // opens the second connection
        sqlite3_stmt* s = nullptr;
        const std::string q = "SELECT value_json, typeof(value_json) FROM settings WHERE key = '" + key + "'";
        EXPECT_EQ(sqlite3_prepare_v2(raw_, q.c_str(), -1, &s, nullptr), SQLITE_OK);
        if (sqlite3_step(s) == SQLITE_ROW) {
            const void* p = sqlite3_column_blob(s, 0);
            out.first.assign(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
            out.second = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        }
        sqlite3_finalize(s);
        return out;
    }
    std::vector<fs::path> kept_files() {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_.path() / "damaged", ec)) out.push_back(e.path());
        return out;
    }
    void damage(const Writer& w) {
        store_raw(w.key, w.damaged);
        if (w.key == "lists") state_->lists.write()->stored_unread = true;  // as the start-up found them
    }
};

class DamagedCopyLink : public DataFolderFixture, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(DamagedCopyLink, NothingIsWrittenThroughIt) {
    const CopyCase& c = GetParam();
    Outside outside;
    const fs::path damaged = dir_.path() / "damaged";
    if (c.entry == CopyEntry::DamagedFolder) {
        if (!outside.plant(c.kind, damaged)) GTEST_SKIP() << "this file system cannot make links";
    } else {
        // Planted at the very name the copy is given, as a program that
        // predicted it would: the name is taken, as by any file, and the copy
        // goes to the next one; the link is never opened.
        fs::create_directories(damaged);
        bool planted = true;
        std::string next;
        store_->keep_damaged_copies_with(
            [&, keep = damaged_copies_in({dir_.path()})](const std::function<std::string(unsigned)>& name_for,
                                                         std::string_view bytes) {
                planted = outside.plant(c.kind, damaged / name_for(0));
                next = name_for(1);
                return keep(name_for, bytes);
            });
        damage(c.writer);
        const Answer a = call(c.writer.command, c.writer.args);
        if (!planted) GTEST_SKIP() << "this file system cannot make links";
        ASSERT_EQ(a.kind, Answer::Kind::Success) << a.json;
        EXPECT_EQ(read_file(damaged / next), c.writer.damaged);
        EXPECT_NE(raw(c.writer.key).first, c.writer.damaged);
        EXPECT_EQ(kept_files().size(), 2u);  // the planted link and the copy
        outside.expect_untouched();
        return;
    }
    damage(c.writer);
    aw::log::CaptureSink log;
    const Answer a = call(c.writer.command, c.writer.args);
    ASSERT_EQ(a.kind, Answer::Kind::Failure) << a.json;
    EXPECT_EQ(aw::json::parse(a.json).get<std::string>(),
              "E/S: não foi possível guardar uma cópia do documento ilegível (a pasta " + path_text(damaged) +
                  " é um link ou junção que leva a outro lugar; nada foi gravado nela); nada foi substituído");
    EXPECT_TRUE(any_error_naming(log, "damaged"));
    EXPECT_EQ(raw(c.writer.key).first, c.writer.damaged);
    outside.expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(Writers, DamagedCopyLink, ::testing::ValuesIn(copy_cases()), [](const auto& info) {
    const CopyCase& c = info.param;
    return (c.entry == CopyEntry::DamagedFolder ? "Damaged" : "Predicted") + kind_name(c.kind) + c.writer.name;
});

// A document stored as a BLOB (text affinity turns numbers into text; NOT
// NULL refuses NULL) is read by no reader and replaced by every writer, its
// bytes kept exactly.
struct BlobCase {
    std::string name;
    Writer writer;
    std::string bytes;
};
void PrintTo(const BlobCase& c, std::ostream* os) { *os << c.name; }

std::vector<BlobCase> blob_cases() {
    std::vector<BlobCase> out;
    for (const Writer& w : writers()) {
        out.push_back({w.name + "Damaged", w, w.damaged});
        out.push_back({w.name + "NotUtf8", w, std::string("\xFF\x00\xFE", 3)});
    }
    // Bytes that would read as the document, were they text.
    out.push_back({"ResetGameProfilesReadable", writers()[3], "{}"});
    return out;
}

class BlobDocument : public DataFolderFixture, public ::testing::WithParamInterface<BlobCase> {};

TEST_P(BlobDocument, IsKeptAndReplaced) {
    const BlobCase& c = GetParam();
    std::string hex;
    for (unsigned char b : c.bytes) hex += fmt::format("{:02X}", b);
    sql("INSERT OR REPLACE INTO settings VALUES ('" + c.writer.key + "', X'" + hex + "')");
    ASSERT_EQ(raw(c.writer.key).second, "blob");
    if (c.writer.key == "lists") state_->lists.write()->stored_unread = true;
    const Answer a = call(c.writer.command, c.writer.args);
    ASSERT_EQ(a.kind, Answer::Kind::Success) << a.json;
    const auto files = kept_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(read_file(files[0]), c.bytes);
    EXPECT_EQ(raw(c.writer.key).second, "text");
}

INSTANTIATE_TEST_SUITE_P(Writers, BlobDocument, ::testing::ValuesIn(blob_cases()),
                         [](const auto& info) { return info.param.name; });

// ---- the log --------------------------------------------------------------------------------

enum class LogEntry { LogsFolder, TodaysLog };

struct LogCase {
    LogEntry entry;
    Kind kind;
};
void PrintTo(const LogCase& c, std::ostream* os) { *os << kind_name(c.kind); }

std::vector<LogCase> log_cases() {
    std::vector<LogCase> out;
    for (Kind k : {Kind::FolderLink, Kind::FileLink, Kind::DanglingLink, Kind::HardLink})
        out.push_back({LogEntry::LogsFolder, k});
    for (Kind k : {Kind::FolderLink, Kind::FileLink, Kind::DanglingLink, Kind::HardLink})
        out.push_back({LogEntry::TodaysLog, k});
    return out;
}

const TimePoint kDay = std::chrono::sys_days{std::chrono::year{2031} / 5 / 20} + std::chrono::hours(12);

class LogLink : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogLink, StopsTheLogAndSaysWhere) {
    const LogCase& c = GetParam();
    Outside outside;
    TempFolder data("aw-dados");
    const fs::path logs = data / "logs";
    const fs::path today = logs / log_file_name(kDay);
    if (!outside.plant(c.kind, c.entry == LogEntry::LogsFolder ? logs : today))
        GTEST_SKIP() << "this file system cannot make links";
    std::string refusal;
    auto logger = Logger::start(logs, {LogFilter(), [] { return kDay; }, {}, 16}, &refusal);
    EXPECT_EQ(logger, nullptr);
    if (c.entry == LogEntry::LogsFolder && c.kind == Kind::HardLink)
        EXPECT_EQ(refusal, "a pasta de logs " + path_text(logs) + " é um arquivo, não uma pasta; nada foi gravado nela");
    else if (c.entry == LogEntry::LogsFolder)
        EXPECT_EQ(refusal, "a pasta de logs " + path_text(logs) +
                               " é um link ou junção que leva a outro lugar; nada foi gravado nela");
    else
        EXPECT_EQ(refusal,
                  "o arquivo de log " + path_text(today) + " é um link que leva a outro lugar; nada foi gravado nele");
    outside.expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(Entries, LogLink, ::testing::ValuesIn(log_cases()), [](const auto& info) {
    return (info.param.entry == LogEntry::LogsFolder ? "LogsFolder" : "TodaysLog") + kind_name(info.param.kind);
});

// At midnight the new day's file is a planted link: the log stays with the
// old day's file and says so there.
TEST(LogLinkAtMidnight, KeepsWritingTheOldDayAndSaysWhere) {
    Outside outside;
    TempFolder data("aw-dados");
    const fs::path logs = data / "logs";
    std::atomic<int> offset_hours{0};
    auto clock = [&] { return kDay + std::chrono::hours(offset_hours.load()); };
    auto logger = Logger::start(logs, {LogFilter(), clock, {}, 16});
    ASSERT_NE(logger, nullptr);
    const fs::path next = logs / log_file_name(kDay + std::chrono::hours(24));
    if (!outside.plant(Kind::FileLink, next)) GTEST_SKIP() << "this file system cannot make links";
    offset_hours = 24;
    const aw::log::Field fields[] = {{"n", 1}};
    logger->write({aw::log::Level::Info, "aw_test", "linha do novo dia", fields});
    ASSERT_TRUE(logger->drain(std::chrono::seconds(10)));
    const std::string old_day = read_file(logs / log_file_name(kDay));
    EXPECT_NE(old_day.find("linha do novo dia"), std::string::npos) << old_day;
    EXPECT_NE(old_day.find(path_text(next) + " é um link"), std::string::npos) << old_day;
    outside.expect_untouched();
}

// ---- the database --------------------------------------------------------------------------

struct DatabaseCase {
    std::string name;  // the entry planted
    Kind kind;
};
void PrintTo(const DatabaseCase& c, std::ostream* os) { *os << c.name << kind_name(c.kind); }

std::vector<DatabaseCase> database_cases() {
    std::vector<DatabaseCase> out;
    for (std::string name : {"ardentwave.db", "ardentwave.db-wal", "ardentwave.db-shm", "ardentwave.db-journal"})
        for (Kind k : {Kind::FolderLink, Kind::FileLink, Kind::DanglingLink, Kind::HardLink}) out.push_back({name, k});
    return out;
}

class DatabaseLink : public ::testing::TestWithParam<DatabaseCase> {};

TEST_P(DatabaseLink, IsRefusedAtStart) {
    const DatabaseCase& c = GetParam();
    Outside outside;
    TempFolder data("aw-dados");
    if (!outside.plant(c.kind, data / c.name)) GTEST_SKIP() << "this file system cannot make links";
    aw::log::CaptureSink log;
    auto store = open_data_store({data.path()});
    ASSERT_FALSE(store.has_value());
    const fs::path where = fs::canonical(data.path()) / c.name;
    EXPECT_EQ(store.error().display(),
              "Banco de dados: " + path_text(where) + " é um link que leva a outro lugar; o banco de dados não foi aberto");
    EXPECT_TRUE(any_error_naming(log, c.name));
    outside.expect_untouched();
    EXPECT_EQ(contents(data.path()).size(), 1u);  // the planted entry alone
}

INSTANTIATE_TEST_SUITE_P(Entries, DatabaseLink, ::testing::ValuesIn(database_cases()), [](const auto& info) {
    std::string name = info.param.name == "ardentwave.db" ? "Database" : info.param.name.substr(14);
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name + kind_name(info.param.kind);
});

// ---- the instance lock and the instance file -------------------------------------------------

struct InstanceCase {
    std::string name;  // the entry planted
    Kind kind;
};
void PrintTo(const InstanceCase& c, std::ostream* os) { *os << c.name << kind_name(c.kind); }

std::vector<InstanceCase> instance_cases(std::initializer_list<const char*> names) {
    std::vector<InstanceCase> out;
    for (std::string name : names)
        for (Kind k : {Kind::FolderLink, Kind::FileLink, Kind::DanglingLink, Kind::HardLink}) out.push_back({name, k});
    return out;
}

std::string instance_case_name(const ::testing::TestParamInfo<InstanceCase>& info) {
    std::string name;
    for (char c : info.param.name)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name + kind_name(info.param.kind);
}

// A link at the lock's name stops the start: the lock is not taken through it.
class InstanceLockLink : public ::testing::TestWithParam<InstanceCase> {};

TEST_P(InstanceLockLink, IsRefusedAndSaysWhere) {
    const InstanceCase& c = GetParam();
    Outside outside;
    TempFolder data("aw-dados");
    if (!outside.plant(c.kind, data / c.name)) GTEST_SKIP() << "this file system cannot make links";
    aw::log::CaptureSink log;
    auto lock = try_lock_instance({data.path()});
    ASSERT_FALSE(lock.has_value());
    const fs::path where = fs::canonical(data.path()) / c.name;
    EXPECT_EQ(lock.error().display(), "E/S: " + path_text(where) +
                                          " é um link que leva a outro lugar; a pasta de dados não foi travada");
    EXPECT_TRUE(any_error_naming(log, c.name));
    outside.expect_untouched();
    EXPECT_EQ(contents(data.path()).size(), 1u);  // the planted entry alone
}

INSTANTIATE_TEST_SUITE_P(Entries, InstanceLockLink, ::testing::ValuesIn(instance_cases({"ardentwave.lock"})),
                         instance_case_name);

// A link at the instance file's name, or at the name it is written under
// first, is refused: nothing is written or emptied through it.
class InstanceFileLink : public ::testing::TestWithParam<InstanceCase> {};

TEST_P(InstanceFileLink, IsRefusedAndSaysWhere) {
    const InstanceCase& c = GetParam();
    Outside outside;
    TempFolder data("aw-dados");
    if (!outside.plant(c.kind, data / c.name)) GTEST_SKIP() << "this file system cannot make links";
    aw::log::CaptureSink log;
    auto published = publish_instance({data.path()}, 8420, "abcd");
    ASSERT_FALSE(published.has_value());
    const fs::path where = fs::canonical(data.path()) / c.name;
    EXPECT_EQ(published.error().display(),
              "E/S: " + path_text(where) + " é um link que leva a outro lugar; instance.json não foi gravado");
    EXPECT_TRUE(any_error_naming(log, c.name));
    outside.expect_untouched();
    EXPECT_EQ(contents(data.path()).size(), 1u);  // the planted entry alone
}

INSTANTIATE_TEST_SUITE_P(Entries, InstanceFileLink,
                         ::testing::ValuesIn(instance_cases({"instance.json", "instance.json.tmp"})),
                         instance_case_name);

// The plain case: the file is written, a leftover of an interrupted write is
// replaced, and a second lock is not given (who may read it: one file per
// build, tests/sim/instance_posix_test.cpp on Linux).
TEST(InstanceFiles, AreWrittenAndLockedInAPlainDataFolder) {
    TempFolder data("aw-dados");
    write_file(data / "instance.json.tmp", "resto");
    ASSERT_TRUE(publish_instance({data.path()}, 8420, "abcd").has_value());
    EXPECT_EQ(aw::json::parse(read_file(data / "instance.json"))["port"], 8420);
    EXPECT_FALSE(fs::exists(data / "instance.json.tmp"));
    auto first = try_lock_instance({data.path()});
    ASSERT_TRUE(first.has_value()) << first.error().display();
    ASSERT_NE(*first, nullptr);
    auto second = try_lock_instance({data.path()});
    ASSERT_TRUE(second.has_value()) << second.error().display();
    EXPECT_EQ(*second, nullptr);
    first->reset();
    auto again = try_lock_instance({data.path()});
    ASSERT_TRUE(again.has_value()) << again.error().display();
    EXPECT_NE(*again, nullptr);
}

// ---- the data folder itself ---------------------------------------------------------------

// The data folder's own name a link to a folder (holding what a data folder
// holds), or a dangling one. Elevated, every writer of the data folder refuses
// it: the text names the folder, and nothing behind it is made, replaced or
// deleted. Unelevated it is a profile moved elsewhere: everything works
// through it, and a link to a folder not made yet gets that folder made.
struct ItselfCase {
    Kind kind;
    bool elevated;
};
void PrintTo(const ItselfCase& c, std::ostream* os) { *os << kind_name(c.kind) << (c.elevated ? " elevated" : ""); }

class DataFolderItself : public ::testing::TestWithParam<ItselfCase> {
protected:
    void SetUp() override {
        const ItselfCase& c = GetParam();
        planted_ = c.elevated ? outside_.plant(c.kind, data_.path)
                              : make_link(c.kind == Kind::FolderLink ? moved() : root_ / "D" / "novo", data_.path);
        if (!planted_) GTEST_SKIP() << "this file system cannot make links";
        data_.elevated = c.elevated;
    }
    // The moved profile's data folder, with its own old logs.
    fs::path moved() const { return root_ / "D" / "dados"; }
    fs::path target() const { return GetParam().kind == Kind::FolderLink ? moved() : root_ / "D" / "novo"; }
    static bool make_link(const fs::path& target, const fs::path& at) {
        std::error_code ec;
        fs::create_directory_symlink(target, at, ec);
        return !ec && fs::is_symlink(fs::symlink_status(at));
    }
    std::string refusal() const {
        return "E/S: a pasta de dados " + path_text(data_.path) +
               " é um link ou junção que leva a outro lugar; como administrador, o Ardentwave não grava nada através "
               "dela: abra-o sem privilégio de administrador ou ponha a própria pasta no lugar do link";
    }

    Outside outside_;
    TempFolder root_{"aw-perfil"};
    DataFolder data_{root_ / "dados"};
    bool planted_ = false;

private:
    bool made_ = [this] {
        fs::create_directories(moved());
        for (int day = 1; day <= 20; ++day)
            write_file(moved() / "logs" / fmt::format("ardentwave.2030-01-{:02}.log", day), "linha antiga\n");
        return true;
    }();
};

TEST_P(DataFolderItself, IsRefusedElevatedAndWorksUnelevated) {
    const ItselfCase& c = GetParam();
    aw::log::CaptureSink log;
    const auto made = make_data_folder(data_);
    const auto lock = try_lock_instance(data_);
    const auto published = publish_instance(data_, 8420, "abcd");
    const auto store = open_data_store(data_);
    const auto kept = damaged_copies_in(data_)(
        [](unsigned n) { return n == 0 ? std::string("ui-1.json") : std::string(); }, "{\"theme\":");
    std::string log_refusal;
    LoggerOptions options{LogFilter(), [] { return kDay; }, {}, 16};
    options.elevated = c.elevated;
    auto logger = Logger::start(data_.path / "logs", std::move(options), &log_refusal);
    if (c.elevated) {
        for (const CoreError* e : {made ? nullptr : &made.error(), lock ? nullptr : &lock.error(),
                                   published ? nullptr : &published.error(), store ? nullptr : &store.error()}) {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->display(), refusal());
        }
        EXPECT_TRUE(any_error_naming(log, path_text(data_.path)));
        ASSERT_FALSE(kept.has_value());
        EXPECT_EQ(logger, nullptr);
        EXPECT_EQ(log_refusal, "a pasta de dados " + path_text(data_.path) +
                                   " é um link ou junção que leva a outro lugar; nada foi gravado nela");
        outside_.expect_untouched();
        return;
    }
    ASSERT_TRUE(made.has_value()) << made.error().display();
    ASSERT_TRUE(lock.has_value()) << lock.error().display();
    EXPECT_NE(*lock, nullptr);
    ASSERT_TRUE(published.has_value()) << published.error().display();
    EXPECT_EQ(aw::json::parse(read_file(target() / "instance.json"))["port"], 8420);
    ASSERT_TRUE(store.has_value()) << store.error().display();
    EXPECT_TRUE(fs::is_regular_file(target() / "ardentwave.db"));
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(read_file(target() / "damaged" / "ui-1.json"), "{\"theme\":");
    ASSERT_NE(logger, nullptr) << log_refusal;
    const aw::log::Field fields[] = {{"n", 1}};
    logger->write({aw::log::Level::Info, "aw_test", "linha", fields});
    ASSERT_TRUE(logger->drain(std::chrono::seconds(10)));
    EXPECT_NE(read_file(target() / "logs" / log_file_name(kDay)).find("linha"), std::string::npos);
    if (c.kind == Kind::FolderLink) {
        // The moved profile's own old logs are pruned there: 13 and today's.
        std::size_t logs = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(target() / "logs")) ++logs;
        EXPECT_EQ(logs, 14u);
    }
    outside_.expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(Kinds, DataFolderItself,
                         ::testing::Values(ItselfCase{Kind::FolderLink, true}, ItselfCase{Kind::DanglingLink, true},
                                           ItselfCase{Kind::FolderLink, false},
                                           ItselfCase{Kind::DanglingLink, false}),
                         [](const auto& info) {
                             return kind_name(info.param.kind) + (info.param.elevated ? "Elevated" : "Unelevated");
                         });

// The log's pruning and the cleanup of the program's own logs follow one rule
// for the data folder: a linked data folder is reached by both unelevated (a
// moved profile's old logs go), by neither elevated.
class OwnLogsOfALinkedDataFolder : public ::testing::TestWithParam<bool> {};

TEST_P(OwnLogsOfALinkedDataFolder, ArePrunedAndCleanedByTheSameRule) {
    const bool elevated = GetParam();
    TempFolder root("aw-perfil");
    const fs::path target = root / "D" / "dados";
    const auto old = win::precise_system_time() - 30 * win::kFileTimeDay;
    for (int day = 1; day <= 20; ++day) {
        const fs::path f = target / "logs" / fmt::format("ardentwave.2030-01-{:02}.log", day);
        write_file(f, "linha antiga\n");
        ASSERT_TRUE(win::set_last_write_time(f, old + day));
    }
    std::error_code ec;
    fs::create_directory_symlink(target, root / "dados", ec);
    if (ec) GTEST_SKIP() << "this file system cannot make links";
    const fs::path logs = root / "dados" / "logs";
    const auto count = [&] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(target / "logs")) ++n;
        return n;
    };

    prune_log_files(logs, kMaxLogFiles, file_creation_time, elevated);
    EXPECT_EQ(count(), elevated ? 20u : 13u);

    auto system = std::make_shared<test_support::DriveSystem>(root / "drive");
    system->elevated = elevated;
    cleanup::CleanupContext ctx;
    ctx.system = system;
    ctx.files = win::make_file_walk(system);
    const auto cleaned = cleanup::run_cleanup(ctx, cleanup::CleanupCategory::OwnLogs, logs, true);
    if (elevated) {
        ASSERT_FALSE(cleaned.has_value());
        EXPECT_EQ(cleaned.error().kind(), ErrorKind::Denied);
        EXPECT_EQ(count(), 20u);
    } else {
        ASSERT_TRUE(cleaned.has_value()) << cleaned.error().display();
        EXPECT_EQ(cleaned->deleted_files, 13u);
        EXPECT_EQ(count(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, OwnLogsOfALinkedDataFolder, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Elevated" : "Unelevated"); });

}  // namespace
}  // namespace aw::app
