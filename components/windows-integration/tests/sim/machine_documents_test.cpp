#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "aw/test_support/temp_folder.hpp"
#include "live_sim_fixture.hpp"
#include "sim/host_proc.hpp"

namespace aw::win::sim {
namespace {

namespace fs = std::filesystem;

constexpr const char* kElevated = R"({"elevated": true})";

class MachineDocuments : public testing::LiveMachine {
protected:
    fs::path file(const std::string& name) const { return root_ / (name + ".json"); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary | std::ios::trunc) << text;
    }
    // As a document the machine has not touched for an hour.
    void age(const std::string& name) const {
        fs::last_write_time(file(name), fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
};

TEST_F(MachineDocuments, UnchangedDocumentIsSharedNotReadAgain) {
    write("system", kElevated);
    age("system");
    const auto first = machine_->document("system");
    EXPECT_EQ(machine_->document("system").get(), first.get());
    EXPECT_TRUE(process_elevated(*machine_));
    EXPECT_EQ(machine_->load("system"), *first);
}

// Each way the file can change after it was read once; the next read sees it.
struct ChangeCase {
    std::string name;
    void (*change)(Machine& machine, const fs::path& file);
    bool elevated;
    bool empty;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class DocumentChanges : public MachineDocuments, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(DocumentChanges, NextReadSeesTheChange) {
    write("system", kElevated);
    age("system");
    ASSERT_TRUE(process_elevated(*machine_));
    GetParam().change(*machine_, file("system"));
    EXPECT_EQ(process_elevated(*machine_), GetParam().elevated);
    EXPECT_EQ(machine_->load("system").empty(), GetParam().empty);
}

INSTANTIATE_TEST_SUITE_P(
    Machine, DocumentChanges,
    ::testing::Values(
        ChangeCase{"UpdateThroughTheMachine",
                   [](Machine& m, const fs::path&) {
                       ASSERT_TRUE(m.update("system", [](json& d) { d["elevated"] = false; }).has_value());
                   },
                   false, false},
        // Same size as before, written where it stands (same inode).
        ChangeCase{"RewrittenInPlaceSameSize",
                   [](Machine&, const fs::path& f) {
                       std::fstream(f, std::ios::binary | std::ios::in | std::ios::out) << R"({"elevated":false})";
                   },
                   false, false},
        ChangeCase{"ReplacedByAnotherFile",
                   [](Machine&, const fs::path& f) {
                       std::ofstream(f.string() + ".new", std::ios::binary) << R"({"elevated": false, "user_name": "x"})";
                       fs::rename(f.string() + ".new", f);
                   },
                   false, false},
        ChangeCase{"Removed", [](Machine&, const fs::path& f) { fs::remove(f); }, false, true},
        ChangeCase{"NoLongerParses",
                   [](Machine&, const fs::path& f) {
                       std::fstream(f, std::ios::binary | std::ios::in | std::ios::out) << R"({"elevated": tru,})";
                   },
                   false, true}),
    [](const ::testing::TestParamInfo<ChangeCase>& i) { return i.param.name; });

// The machine writes each document first under <doc>.json.tmp, a name
// another program can predict: a link put there (to a file, dangling, or a
// second hard link of a file elsewhere) refuses the update, naming it, and
// nothing outside is written; the document stays as it was. Each document the
// simulated machine writes.
struct TempLinkCase {
    std::string doc;
    std::string kind;
};
void PrintTo(const TempLinkCase& c, std::ostream* os) { *os << c.doc << " " << c.kind; }

std::vector<TempLinkCase> temp_link_cases() {
    std::vector<TempLinkCase> out;
    for (std::string doc : {"power", "processes", "registry", "shell", "system", "trace"})
        for (std::string kind : {"FileLink", "DanglingLink", "HardLink"}) out.push_back({doc, kind});
    return out;
}

class DocumentTempLink : public MachineDocuments, public ::testing::WithParamInterface<TempLinkCase> {};

TEST_P(DocumentTempLink, RefusesTheUpdateAndWritesNothingOutside) {
    const TempLinkCase& c = GetParam();
    const test_support::TempFolder outside("aw-fora");
    std::ofstream(outside / "alvo.json", std::ios::binary) << "original";
    write(c.doc, R"({"antes": true})");
    const fs::path temp = root_ / (c.doc + ".json.tmp");
    if (c.kind == "FileLink") fs::create_symlink(outside / "alvo.json", temp);
    if (c.kind == "DanglingLink") fs::create_symlink(outside / "novo.json", temp);
    if (c.kind == "HardLink") fs::create_hard_link(outside / "alvo.json", temp);

    const auto saved = machine_->update(c.doc, [](json& d) { d["depois"] = true; });
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().display(), "E/S: " + temp.string() + " é um link que leva a outro lugar; nada foi gravado");
    std::vector<fs::path> in_outside;
    for (const auto& e : fs::directory_iterator(outside.path())) in_outside.push_back(e.path().filename());
    EXPECT_EQ(in_outside, std::vector<fs::path>{"alvo.json"});
    EXPECT_EQ(proc::read_text(outside / "alvo.json"), "original");
    EXPECT_EQ(proc::read_text(file(c.doc)), R"({"antes": true})");
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentTempLink, ::testing::ValuesIn(temp_link_cases()),
                         [](const auto& info) {
                             std::string doc = info.param.doc;
                             doc[0] = static_cast<char>(doc[0] - 'a' + 'A');
                             return doc + info.param.kind;
                         });

// Files under /proc report no size and a reused buffer may hold a longer text
// from the previous read: the whole file and only it comes back.
TEST(ProcRead, WholeFileIntoAReusedBuffer) {
    const test_support::TempFolder folder("aw-proc-read");
    const fs::path dir = folder.path();
    std::string big;
    for (int i = 0; big.size() < 200000; ++i) big += "line " + std::to_string(i) + "\n";
    std::ofstream(dir / "big", std::ios::binary) << big;
    std::ofstream(dir / "small", std::ios::binary) << "7\n";
    std::ofstream(dir / "empty", std::ios::binary);

    std::string buf;
    ASSERT_TRUE(proc::read_into((dir / "big").c_str(), buf));
    EXPECT_EQ(buf, big);
    ASSERT_TRUE(proc::read_into((dir / "small").c_str(), buf));
    EXPECT_EQ(buf, "7\n");
    ASSERT_TRUE(proc::read_into((dir / "empty").c_str(), buf));
    EXPECT_EQ(buf, "");
    EXPECT_FALSE(proc::read_into((dir / "absent").c_str(), buf));
    // The host's own files, which report a size of 0.
    ASSERT_TRUE(proc::read_into("/proc/self/status", buf));
    EXPECT_NE(buf.find("VmRSS:"), std::string::npos);
}

// A thread keeps the host's /proc files open between reads: each read must
// still give the file as it is now, whole, and a file elsewhere (a fake tree,
// a document replaced by a rename) must be opened afresh.
TEST(ProcRead, KeptFilesReadAsTheyAreNow) {
    const auto threads = [] {
        std::string text;
        EXPECT_TRUE(proc::read_into("/proc/self/status", text));
        const auto at = text.find("Threads:");
        return at == std::string::npos ? 0UL : std::strtoul(text.c_str() + at + 8, nullptr, 10);
    };
    const unsigned long before = threads();
    ASSERT_GT(before, 0UL);
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread other([&] {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return done; });
    });
    EXPECT_EQ(threads(), before + 1);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    cv.notify_all();
    other.join();
    EXPECT_EQ(threads(), before);

    // The kernel gives /proc/cpuinfo a few processors per read: every reading
    // holds every online processor.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    for (int reading = 0; reading < 3; ++reading) {
        std::string text;
        ASSERT_TRUE(proc::read_into("/proc/cpuinfo", text));
        long processors = 0;
        for (auto at = text.find("processor\t:"); at != std::string::npos; at = text.find("processor\t:", at + 1))
            ++processors;
        EXPECT_EQ(processors, online) << "reading " << reading;
    }

    const test_support::TempFolder folder("aw-proc-kept");
    const fs::path file = folder.path() / "doc";
    std::ofstream(file, std::ios::binary) << "old";
    std::string buf;
    ASSERT_TRUE(proc::read_into(file.c_str(), buf));
    EXPECT_EQ(buf, "old");
    std::ofstream(folder.path() / "doc.new", std::ios::binary) << "new text";
    fs::rename(folder.path() / "doc.new", file);
    ASSERT_TRUE(proc::read_into(file.c_str(), buf));
    EXPECT_EQ(buf, "new text");
}

}  // namespace
}  // namespace aw::win::sim
