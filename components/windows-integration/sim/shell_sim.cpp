// The simulated machine's shell starts only the modelled games (games.json):
// it checks what Windows would check and records each launch in `shell.json`
// ({"log": [...]}), and keeps
// the Recycle Bin's size in `system.json` ({"recycle_bin": {"items", "bytes"}}).
#include <filesystem>

#include "../src/backends.hpp"
#include "aw/common/text.hpp"
#include "aw/common/util.hpp"
#include "aw/win/shell.hpp"
#include "aw/win/sim/machine.hpp"
#include "game_model.hpp"

namespace aw::win::sim {

namespace {

constexpr WinCode kDirectoryInvalid = 267;  // ERROR_DIRECTORY
constexpr std::size_t kLogLimit = 500;

class SimShell final : public ShellApi {
public:
    explicit SimShell(std::shared_ptr<Machine> machine) : machine_(std::move(machine)) {}

    WinResult<void> start_detached(const StartRequest& request) override {
        const auto program = resolve_program(request.program);
        if (!program) return win_fail(program.error());
        if (!request.working_dir.empty() && !is_dir(request.working_dir)) return win_fail(kDirectoryInvalid);
        json entry = json::object();
        entry["at"] = now_ms();
        entry["kind"] = "start";
        entry["program"] = *program;
        entry["args"] = request.args;
        entry["working_dir"] = request.working_dir;
        entry["command_line"] = build_command_line(request.program, request.args);
        auto recorded = record(entry);
        // A modelled game starts its process, as its store or executable would.
        if (recorded) (void)start_modelled_game(*machine_, *program, request.args, request.working_dir, now_ms());
        return recorded;
    }

    WinResult<void> shell_execute(std::string_view verb, std::string_view file,
                                  std::string_view parameters) override {
        if (file.size() >= 2 && file[1] == ':' && !is_file(file)) return win_fail(codes::file_not_found);
        // The simulated user answers the elevation prompt as system.json's
        // "uac_prompt" says: the seeded machine accepts, so a newcomer reaches
        // an elevated program; a machine without the fact declines.
        if (verb == "runas" && machine_->load("system").value("uac_prompt", "decline") != "accept")
            return win_fail(codes::cancelled);
        json entry = json::object();
        entry["at"] = now_ms();
        entry["kind"] = "shell_execute";
        entry["verb"] = verb;
        entry["file"] = file;
        entry["parameters"] = parameters;
        return record(entry);
    }

    WinResult<RecycleBinInfo> query_recycle_bin() const override {
        const json bin = machine_->load("system").value("recycle_bin", json::object());
        return RecycleBinInfo{bin.value("bytes", std::int64_t{0}), bin.value("items", std::int64_t{0})};
    }

    WinResult<void> empty_recycle_bin() override {
        auto saved = machine_->update("system", [](json& doc) {
            doc["recycle_bin"] = json{{"bytes", 0}, {"items", 0}};
        });
        if (!saved) return win_fail(codes::e_fail);
        return {};
    }

private:
    bool is_file(std::string_view windows_path) const {
        const auto host = machine_->host_path(windows_path);
        std::error_code ec;
        return host && std::filesystem::is_regular_file(*host, ec);
    }

    bool is_dir(std::string_view windows_path) const {
        const auto host = machine_->host_path(windows_path);
        std::error_code ec;
        return host && std::filesystem::is_directory(*host, ec);
    }

    // CreateProcessW's search for a bare name: the Windows and system folders.
    WinResult<std::string> resolve_program(std::string_view program) const {
        if (program.find_first_of("\\/") == std::string_view::npos) {
            std::string name(program);
            if (!ascii_lower(name).ends_with(".exe")) name += ".exe";
            for (const char* dir : {"C:\\Windows\\System32\\", "C:\\Windows\\"}) {
                const std::string candidate = dir + name;
                if (is_file(candidate)) return candidate;
            }
            return win_fail(codes::file_not_found);
        }
        if (is_file(program)) return std::string(program);
        const auto slash = program.find_last_of("\\/");
        return win_fail(is_dir(program.substr(0, slash)) ? codes::file_not_found : codes::path_not_found);
    }

    WinResult<void> record(const json& entry) {
        auto saved = machine_->update("shell", [&](json& doc) {
            if (!doc.is_object()) doc = json::object();
            if (!doc["log"].is_array()) doc["log"] = json::array();
            json& log = doc["log"];
            log.push_back(entry);
            // The most recent launches are enough to see what the program did.
            if (log.size() > kLogLimit) log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - kLogLimit));
        });
        if (!saved) return win_fail(codes::access_denied);
        return {};
    }

    std::shared_ptr<Machine> machine_;
};

}  // namespace

}  // namespace aw::win::sim

namespace aw::win::detail {

std::shared_ptr<ShellApi> make_sim_shell(MachinePtr m) { return std::make_shared<sim::SimShell>(std::move(m)); }

}  // namespace aw::win::detail
