// The cleanup walk over 100,000 small files: the analysis against
// `find -printf '%s\n'` over the same tree (both read every entry's size and
// times), and the cleanup that deletes them all from a tree shaped like a
// user's temporary folder (many folders of a few files) whose data is on the
// disk, as files written long before a cleanup are.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "aw/cleanup/cleanup.hpp"
#include "aw/common/text.hpp"
#include "aw/test_support/temp_folder.hpp"
#include "aw/win/shell.hpp"
#include "aw/win/system.hpp"

namespace {

namespace fs = std::filesystem;
using namespace aw;

// The scanned tree: 100 folders of 1,000 files; the deleted one: 1,000 of 100.
constexpr int kScanDirs = 100;
constexpr int kScanFilesPerDir = 1000;
constexpr int kCleanDirs = 1000;
constexpr int kCleanFilesPerDir = 100;

// C: is the bench's own folder; the user's temporary folder (in the user's
// profile, where the cleanup takes it) holds the tree.
class BenchSystem final : public win::SystemApi {
public:
    explicit BenchSystem(fs::path drive) : drive_(std::move(drive)) {}
    win::WinResult<bool> token_elevated() const override { return true; }
    win::WinResult<std::string> known_folder(win::KnownFolder f) const override {
        if (f == win::KnownFolder::Profile) return std::string("C:\\Users\\bench");
        return win::win_fail(2);
    }
    win::WinResult<std::string> windows_directory() const override { return std::string("C:\\Windows"); }
    win::WinResult<std::string> temp_path() const override {
        return std::string("C:\\Users\\bench\\AppData\\Local\\Temp\\");
    }
    std::optional<std::string> env(std::string_view) const override { return std::nullopt; }
    win::WinResult<std::string> user_name() const override { return std::string("bench"); }
    std::optional<fs::path> local_path(std::string_view text) const override {
        if (text.size() < 2 || !iequals_ascii(text.substr(0, 2), "C:")) return std::nullopt;
        fs::path out = drive_;
        std::string rest(text.substr(2));
        for (char& c : rest)
            if (c == '\\') c = '/';
        return (out / fs::path(rest).relative_path()).lexically_normal();
    }
    std::optional<std::string> windows_path(const fs::path&) const override { return std::nullopt; }

private:
    fs::path drive_;
};

class NoShell final : public win::ShellApi {
public:
    win::WinResult<void> start_detached(const win::StartRequest&) override { return {}; }
    win::WinResult<void> shell_execute(std::string_view, std::string_view, std::string_view) override { return {}; }
    win::WinResult<win::RecycleBinInfo> query_recycle_bin() const override { return win::RecycleBinInfo{}; }
    win::WinResult<void> empty_recycle_bin() override { return {}; }
};

struct Tree {
    aw::test_support::TempFolder folder;
    fs::path base;
    fs::path temp;
    cleanup::CleanupContext ctx;

    explicit Tree(const std::string& name)
        : folder("aw-cleanup-bench-" + name),
          base(folder.path()),
          temp(base / "drive_c" / "Users" / "bench" / "AppData" / "Local" / "Temp") {
        auto system = std::make_shared<BenchSystem>(base / "drive_c");
        ctx.system = system;
        ctx.shell = std::make_shared<NoShell>();
        ctx.files = win::make_file_walk(system);
    }

    // `dirs` folders of `files` files of 1 to 64 bytes, all ten days old.
    void build(int dirs, int files) const {
        const win::FileTime old = win::precise_system_time() - 10 * win::kFileTimeDay;
        for (int d = 0; d < dirs; ++d) {
            const fs::path dir = temp / ("dir" + std::to_string(d));
            fs::create_directories(dir);
            for (int f = 0; f < files; ++f) {
                const fs::path p = dir / ("file" + std::to_string(f) + ".tmp");
                std::ofstream(p, std::ios::binary) << std::string(1 + (f % 64), 'x');
                (void)win::set_last_write_time(p, old);
            }
        }
    }
};

Tree& tree() {
    static Tree t("scan");
    static const bool built = (t.build(kScanDirs, kScanFilesPerDir), true);
    (void)built;
    return t;
}

void BM_AnalyzeTree(benchmark::State& state) {
    Tree& t = tree();
    std::uint64_t files = 0;
    for (auto _ : state) {
        const auto scan = cleanup::analyze_cleanup_category(t.ctx, cleanup::CleanupCategory::UserTemp, {});
        files = scan.files;
        benchmark::DoNotOptimize(scan.bytes);
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_AnalyzeTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindPrintfSizes(benchmark::State& state) {
    Tree& t = tree();
    const std::string command = "find '" + t.temp.string() + "' -printf '%s\\n' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
    }
}
BENCHMARK(BM_FindPrintfSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CleanTreeOnDisk(benchmark::State& state) {
    Tree t("clean");  // a tree of its own: this one is deleted
    std::uint64_t deleted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        t.build(kCleanDirs, kCleanFilesPerDir);
        // Deleting files whose data is still only in the page cache skips the
        // work a real cleanup does; write it out first.
        ::sync();
        state.ResumeTiming();
        const auto report = cleanup::run_cleanup(t.ctx, cleanup::CleanupCategory::UserTemp, {}, false);
        deleted = report ? report->deleted_files : 0;
    }
    state.counters["deleted"] = static_cast<double>(deleted);
}
BENCHMARK(BM_CleanTreeOnDisk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
