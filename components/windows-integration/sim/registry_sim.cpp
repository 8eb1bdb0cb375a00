// The registry of the simulated machine: `registry.json` in the form of
// aw/win/memory_registry.hpp, read through a cache that follows the file.
#include <filesystem>
#include <mutex>

#include "../src/backends.hpp"
#include "../src/json_registry.hpp"
#include "aw/win/sim/machine.hpp"
#include "sim_registry.hpp"

namespace aw::win::sim {

namespace {

constexpr WinCode kRegistryIoFailed = 1016;  // ERROR_REGISTRY_IO_FAILED

class MachineRegistryStore final : public detail::RegistryStore {
public:
    MachineRegistryStore(std::shared_ptr<Machine> machine, bool always_writable)
        : machine_(std::move(machine)), always_writable_(always_writable) {}

    std::shared_ptr<const json> snapshot() const override {
        std::lock_guard lock(mutex_);
        const Stamp now = stamp();
        if (!cache_ || now != stamp_) {
            cache_ = machine_->document("registry");
            stamp_ = now;
        }
        return cache_;
    }

    WinCode modify(const std::function<WinCode(json&)>& change) override {
        std::lock_guard lock(mutex_);
        WinCode rc = codes::success;
        auto saved = machine_->update("registry", [&](json& doc) {
            if (!doc.is_object()) doc = json::object();
            json copy = doc;
            rc = change(copy);
            if (rc == codes::success) doc = std::move(copy);
        });
        cache_.reset();
        if (rc != codes::success) return rc;
        return saved ? codes::success : kRegistryIoFailed;
    }

    bool machine_writable() const override {
        return always_writable_ || process_elevated(*machine_);
    }

private:
    using Stamp = std::pair<std::filesystem::file_time_type, std::uintmax_t>;

    Stamp stamp() const {
        std::error_code ec;
        const auto file = machine_->root() / "registry.json";
        const auto time = std::filesystem::last_write_time(file, ec);
        if (ec) return {};
        const auto size = std::filesystem::file_size(file, ec);
        return {time, ec ? 0 : size};
    }

    std::shared_ptr<Machine> machine_;
    bool always_writable_;
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const json> cache_;
    mutable Stamp stamp_{};
};

}  // namespace

std::shared_ptr<Registry> machine_registry(std::shared_ptr<Machine> machine, bool system_access) {
    return detail::make_json_registry(std::make_shared<MachineRegistryStore>(std::move(machine), system_access));
}

}  // namespace aw::win::sim

namespace aw::win::detail {

std::shared_ptr<Registry> make_sim_registry(MachinePtr m) { return sim::machine_registry(std::move(m), false); }

}  // namespace aw::win::detail
