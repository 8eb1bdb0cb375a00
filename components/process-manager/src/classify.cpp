/*
 * Sorts a process into one of five classes (own, system, service, security or user), often with a
 * reason text. classify_process runs a fixed sequence of tests, and the first one that matches
 * decides. The tests draw on a ProcessEnv built from the platform's process and system interfaces.
 * They open the process with limited-query or terminate rights, read session ids, compare the
 * lower-cased name with a list of security executables, and search the lower-cased image path for
 * vendor folder fragments. A single static ClassificationCache, guarded by its own mutex, holds
 * results; only its size and clear are defined here.
 */
#include "aw/process/classify.hpp"

#include <array>
#include <utility>

#include "aw/common/unicode.hpp"
#include "aw/common/win_path.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/processes.hpp"
#include "aw/win/system.hpp"

namespace aw::process {

// Binds references to the platform's process and system interfaces; the env owns neither, so the
// platform must outlive every env made from it.
ProcessEnv process_env(const win::Platform& platform) { return ProcessEnv{*platform.processes, *platform.system}; }

namespace {

// Matched whole, after lower-casing, by is_security_name; a name that merely contains one of these
// entries does not match.
constexpr std::array<std::string_view, 19> kSecurityNames = {
    "lsass.exe",          "csrss.exe",        "winlogon.exe",
    "wininit.exe",        "services.exe",     "smss.exe",
    "lsaiso.exe",         "credentialuibroker.exe", "logonui.exe",
    "ctfmon.exe",         "dwm.exe",          "msmpeng.exe",
    "nissrv.exe",         "mpdefendercoreservice.exe", "securityhealthservice.exe",
    "securityhealthsystray.exe", "smartscreen.exe", "mssense.exe",
    "sensecncproxy.exe",
};

// Vendor folders of security, VPN, backup and anti-cheat software, tried in
// this order. Row 20 only matches where "windows defender" follows no
// backslash, since row 1 is tried first.
constexpr std::array<std::pair<std::string_view, std::string_view>, 37> kVendorPatterns = {{
    {"\\windows defender", "Antivírus"},
    {"\\microsoft security client", "Antivírus"},
    {"avast", "Antivírus"},
    {"\\avg\\", "Antivírus"},
    {"kaspersky", "Antivírus"},
    {"\\eset\\", "Antivírus"},
    {"norton", "Antivírus"},
    {"mcafee", "Antivírus"},
    {"bitdefender", "Antivírus"},
    {"sophos", "Antivírus/EDR"},
    {"crowdstrike", "EDR"},
    {"sentinelone", "EDR"},
    {"trend micro", "Antivírus"},
    {"malwarebytes", "Antivírus"},
    {"carbon black", "EDR"},
    {"cylance", "EDR"},
    {"webroot", "Antivírus"},
    {"f-secure", "Antivírus"},
    {"symantec", "Antivírus"},
    {"windows defender advanced threat protection", "EDR"},
    {"globalprotect", "VPN corporativa"},
    {"cisco\\anyconnect", "VPN corporativa"},
    {"cisco secure client", "VPN corporativa"},
    {"fortinet", "VPN corporativa"},
    {"zscaler", "Rede corporativa"},
    {"openvpn", "VPN"},
    {"wireguard", "VPN"},
    {"veeam", "Backup"},
    {"acronis", "Backup"},
    {"backblaze", "Backup"},
    {"carbonite", "Backup"},
    {"crashplan", "Backup"},
    {"code42", "Backup"},
    {"easyanticheat", "Anti-cheat"},
    {"battleye", "Anti-cheat"},
    {"riot vanguard", "Anti-cheat"},
    {"faceit", "Anti-cheat"},
}};

// Copies the reason text into an owned string, so the Classification does not depend on the view's
// storage.
Classification with(ProcessClass cls, std::string_view why) { return {cls, std::string(why)}; }

}  // namespace

// Plain substring search on the lower-cased path, so a fragment with no backslashes also matches
// inside a longer folder name. The first matching row wins, and its category gets a fixed suffix;
// e.g. a hit on a "Backup" row returns "Backup — protegido por política". A path that matches no
// row gives nullopt.
std::optional<std::string> vendor_policy_reason(std::string_view exe) {
    const std::string lower = unicode_lower(exe);
    for (const auto& [pattern, category] : kVendorPatterns)
        if (lower.find(pattern) != std::string::npos) return std::string(category) + " — protegido por política";
    return std::nullopt;
}

bool is_security_name(std::string_view name) {
    const std::string lower = unicode_lower(name);
    for (std::string_view n : kSecurityNames)
        if (lower == n) return true;
    return false;
}

// Three outcomes: nullopt when the process cannot be opened for limited query, otherwise the
// handle's own answer. Callers compare with == true, so an unopenable process is not taken as
// critical.
std::optional<bool> is_process_critical(win::ProcessApi& api, std::uint32_t pid) {
    auto h = api.open(pid, win::access::query_limited_information);
    if (!h) return std::nullopt;
    return (*h)->is_critical();
}

// Opening with terminate rights only tests access; the returned handle is a temporary and is
// released when the expression ends.
bool can_terminate(win::ProcessApi& api, std::uint32_t pid) {
    return api.open(pid, win::access::terminate).has_value();
}

bool is_under_system_root(std::string_view system_root, std::string_view path) {
    return is_strictly_inside(system_root, path);
}

// Falls back to C:\Windows when SystemRoot cannot be read from the environment.
bool is_under_system_root(const win::SystemApi& system, std::string_view path) {
    const std::optional<std::string> root = system.env("SystemRoot");
    return is_under_system_root(root ? std::string_view(*root) : std::string_view("C:\\Windows"), path);
}

// Order decides the result. The session tests run before the name tests, so a session-0 process
// with a security name is reported as a Service. The terminate test runs before the system-root
// test, so a process can only become User once it proves closable. A process that passes every
// test but has no known path ends as System with reason no_executable.
Classification classify_process(const ProcessEnv& env, std::uint32_t pid, std::string_view name,
                                const std::optional<std::string>& exe, bool own) {
    if (own) return with(ProcessClass::Own, reason::own);
    if (pid == 0 || pid == 4) return with(ProcessClass::System, reason::kernel);
    if (is_process_critical(env.processes, pid) == true) return with(ProcessClass::System, reason::critical);
    // If the session id cannot be read, both session tests are skipped and classification moves on
    // to the name.
    if (auto session = env.processes.session_id(pid); session) {
        if (*session == 0) return with(ProcessClass::Service, reason::session0);
        // Another logged-on account's desktop: an elevated program could open
        // its processes, but they are that user's to close or to boost.
        if (auto own = env.processes.session_id(env.processes.current_pid()); own && *own != *session)
            return with(ProcessClass::System, reason::protected_or_other_user);
    }
    if (is_security_name(name)) return with(ProcessClass::Security, reason::security);
    if (exe)
        if (auto policy = vendor_policy_reason(*exe)) return {ProcessClass::Security, std::move(policy)};
    // Reached only by processes not yet classified; failing to get terminate rights is taken as
    // protection.
    if (!can_terminate(env.processes, pid)) return with(ProcessClass::System, reason::protected_or_other_user);
    if (exe) {
        if (is_under_system_root(env.system, *exe)) return with(ProcessClass::System, reason::windows_component);
        return {ProcessClass::User, std::nullopt};
    }
    return with(ProcessClass::System, reason::no_executable);
}

// Locks the same mutex as the cache's other members, so the count reflects a consistent map.
std::size_t ClassificationCache::size() const {
    std::lock_guard lock(mutex_);
    return map_.size();
}

void ClassificationCache::clear() {
    std::lock_guard lock(mutex_);
    map_.clear();
}

// A function-local static, so its construction is thread-safe and it lives until program exit.
ClassificationCache& process_classification_cache() {
    static ClassificationCache cache;
    return cache;
}

}  // namespace aw::process
