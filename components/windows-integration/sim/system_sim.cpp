// Session facts of the simulated machine (`system.json`).
#include "../src/backends.hpp"
#include "aw/common/text.hpp"
#include "aw/win/sim/machine.hpp"
#include "aw/win/system.hpp"

namespace aw::win::sim {

namespace {

// Maps each KnownFolder to its key in the "known_folders" object of system.json; each key is
// spelled as its enumerator, and a value not listed in the switch falls through to the return
// after it.
std::string_view folder_key(KnownFolder f) {
    switch (f) {
        case KnownFolder::LocalAppData: return "LocalAppData";
        case KnownFolder::RoamingAppData: return "RoamingAppData";
        case KnownFolder::ProgramData: return "ProgramData";
        case KnownFolder::Documents: return "Documents";
        case KnownFolder::Desktop: return "Desktop";
        case KnownFolder::Profile: return "Profile";
        case KnownFolder::ProgramFiles: return "ProgramFiles";
        case KnownFolder::ProgramFilesX86: return "ProgramFilesX86";
        case KnownFolder::Startup: return "Startup";
        case KnownFolder::CommonStartup: return "CommonStartup";
        case KnownFolder::Downloads: return "Downloads";
    }
    return "";
}

// Answers every session query from the machine's "system" document, and path questions from the
// machine's own mapping between Windows and host paths; it keeps no state but the machine pointer.
class SimSystem final : public SystemApi {
public:
    explicit SimSystem(std::shared_ptr<Machine> machine) : machine_(std::move(machine)) {}

    // Elevation comes from process_elevated, the same test the simulated trace backend applies
    // before a session may start.
    WinResult<bool> token_elevated() const override { return process_elevated(*machine_); }

    // A missing key or a value that is not a string fails with file-not-found in HRESULT form, the
    // form errors of this call take, rather than as a plain Win32 code.
    WinResult<std::string> known_folder(KnownFolder folder) const override {
        // value() copies the whole "known_folders" object out of the document, so the lookup below
        // works on that copy.
        const json folders = machine_->document("system")->value("known_folders", json::object());
        const auto it = folders.find(std::string(folder_key(folder)));
        if (it == folders.end() || !it->is_string()) return win_fail(hresult_from_win32(codes::file_not_found));
        return it->get<std::string>();
    }

    // Unlike temp_path and user_name, a missing entry is not an error here: it falls back to
    // C:\Windows.
    WinResult<std::string> windows_directory() const override {
        return machine_->document("system")->value("windows_directory", std::string("C:\\Windows"));
    }

    WinResult<std::string> temp_path() const override {
        // The shared_ptr is held in a variable so that the document outlives `doc`, which refers
        // into it.
        const auto held = machine_->document("system");
        const json& doc = *held;
        if (auto it = doc.find("temp_path"); it != doc.end() && it->is_string()) return it->get<std::string>();
        return win_fail(codes::path_not_found);
    }

    // The key is compared to `name` letter by letter because json lookup is case-sensitive;
    // entries whose value is not a string are passed over and the scan goes on.
    std::optional<std::string> env(std::string_view name) const override {
        const json vars = machine_->document("system")->value("environment", json::object());
        // Variable names ignore letter case on Windows.
        for (auto it = vars.begin(); it != vars.end(); ++it)
            if (iequals_ascii(it.key(), name) && it->is_string()) return it->get<std::string>();
        return std::nullopt;
    }

    // A missing or non-string "user_name" fails with file-not-found.
    WinResult<std::string> user_name() const override {
        const auto held = machine_->document("system");
        const json& doc = *held;
        if (auto it = doc.find("user_name"); it != doc.end() && it->is_string()) return it->get<std::string>();
        return win_fail(codes::file_not_found);
    }

    // Returns nullopt when the machine cannot map the Windows path to a host path.
    std::optional<std::filesystem::path> local_path(std::string_view windows_path) const override {
        return machine_->host_path(windows_path);
    }

    // The reverse mapping, host path to Windows path; nullopt when the machine has none.
    std::optional<std::string> windows_path(const std::filesystem::path& local) const override {
        return machine_->windows_path(local);
    }

private:
    std::shared_ptr<Machine> machine_;
};

}  // namespace

}  // namespace aw::win::sim

namespace aw::win::detail {

std::shared_ptr<SystemApi> make_sim_system(MachinePtr m) { return std::make_shared<sim::SimSystem>(std::move(m)); }

}  // namespace aw::win::detail
