// The registry of the simulated machine: `registry.json` in the form of
// aw/win/memory_registry.hpp, read through the machine's own cache of its
// documents, which follows the file.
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

    // Without a lock of its own: readers of the registry do not wait for
    // each other, nor for a writer.
    std::shared_ptr<const json> snapshot() const override { return machine_->document("registry"); }

    WinCode modify(const std::function<WinCode(json&)>& change) override {
        std::lock_guard lock(mutex_);
        WinCode rc = codes::success;
        auto saved = machine_->update("registry", [&](json& doc) {
            if (!doc.is_object()) doc = json::object();
            json copy = doc;
            rc = change(copy);
            if (rc == codes::success) doc = std::move(copy);
        });
        if (rc != codes::success) return rc;
        return saved ? codes::success : kRegistryIoFailed;
    }

    bool machine_writable() const override {
        return always_writable_ || process_elevated(*machine_);
    }

private:
    std::shared_ptr<Machine> machine_;
    bool always_writable_;
    std::mutex mutex_;  // writers, one at a time
};

}  // namespace

std::shared_ptr<Registry> machine_registry(std::shared_ptr<Machine> machine, bool system_access) {
    return detail::make_json_registry(std::make_shared<MachineRegistryStore>(std::move(machine), system_access));
}

}  // namespace aw::win::sim

namespace aw::win::detail {

std::shared_ptr<Registry> make_sim_registry(MachinePtr m) { return sim::machine_registry(std::move(m), false); }

}  // namespace aw::win::detail
