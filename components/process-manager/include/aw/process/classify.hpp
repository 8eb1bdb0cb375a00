#pragma once
// Protection classes: which processes the program may act on, and why not.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "aw/process/process_entry.hpp"

namespace aw::win {
class ProcessApi;
class SystemApi;
struct Platform;
}  // namespace aw::win

namespace aw::process {

// What process logic needs of the platform: processes and windows, and the
// environment (for %SystemRoot%).
struct ProcessEnv {
    win::ProcessApi& processes;
    const win::SystemApi& system;
};
ProcessEnv process_env(const win::Platform& platform);

// Reason texts of the classes.
namespace reason {
inline constexpr std::string_view own = "Faz parte do Ardentwave";
inline constexpr std::string_view kernel = "Núcleo do Windows";
inline constexpr std::string_view critical = "Processo crítico do Windows";
inline constexpr std::string_view session0 = "Serviço (sessão 0)";
inline constexpr std::string_view security = "Componente de segurança ou autenticação do Windows";
inline constexpr std::string_view protected_or_other_user = "Protegido pelo Windows ou pertence a outro usuário";
inline constexpr std::string_view windows_component = "Componente do Windows";
inline constexpr std::string_view no_executable = "Executável não identificado";
}  // namespace reason

// "{category} — protegido por política" for the first vendor pattern found in
// the lower-cased path, none when no pattern matches.
std::optional<std::string> vendor_policy_reason(std::string_view exe);

// Whether the lower-cased name is one of the security and authentication
// executables of Windows.
bool is_security_name(std::string_view name);

// The first test that holds decides: the program itself (`own`), pid 0 or 4,
// a critical process, session 0, another session than the program's own
// (another account's desktop), a security name, a vendor path, a process
// the user cannot open for termination, a file under the Windows folder, no
// executable path; otherwise `User`. Failing system calls move the decision
// to a later test.
Classification classify_process(const ProcessEnv& env, std::uint32_t pid, std::string_view name,
                                const std::optional<std::string>& exe, bool own);

// Whether `path` lies inside %SystemRoot% (C:\Windows when unset).
bool is_under_system_root(const win::SystemApi& system, std::string_view path);
bool is_under_system_root(std::string_view system_root, std::string_view path);

// IsProcessCritical through a limited-query handle; none when either call fails.
std::optional<bool> is_process_critical(win::ProcessApi& api, std::uint32_t pid);
// Whether the process opens with PROCESS_TERMINATE.
bool can_terminate(win::ProcessApi& api, std::uint32_t pid);

// One process instance: a pid is reused, the pair is not.
struct InstanceKey {
    std::uint32_t pid = 0;
    std::uint64_t start_time = 0;
    friend bool operator==(const InstanceKey&, const InstanceKey&) = default;
};
struct InstanceKeyHash {
    std::size_t operator()(const InstanceKey& k) const noexcept {
        return std::hash<std::uint64_t>{}((k.start_time * 0x9E3779B97F4A7C15ULL) ^ k.pid);
    }
};

// Each instance keeps its first classification. The map is emptied whole when
// a lookup finds more than 4096 entries, which bounds it without bookkeeping.
class ClassificationCache {
public:
    static constexpr std::size_t kLimit = 4096;

    // The cached class of the instance, or `classify()` (called under the
    // cache's lock) stored and returned. A template: a list build asks once
    // per process, and a wrapped callable would cost an allocation each time.
    template <class Classify>
    Classification get_or_classify(const InstanceKey& key, Classify&& classify) {
        std::lock_guard lock(mutex_);
        if (map_.size() > kLimit) map_.clear();
        if (auto it = map_.find(key); it != map_.end()) return it->second;
        Classification c = classify();
        map_.emplace(key, c);
        return c;
    }
    std::size_t size() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::unordered_map<InstanceKey, Classification, InstanceKeyHash> map_;
};

// The program's one cache, used by the monitor's list builds.
ClassificationCache& process_classification_cache();

}  // namespace aw::process
