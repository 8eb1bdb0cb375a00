// DXGI adapters of the simulated machine.
#include "../src/backends.hpp"
#include "aw/win/sim/live_backends.hpp"
#include "aw/win/sim/machine.hpp"
#include "gpu_model.hpp"

namespace aw::win::sim {

namespace {

// Serves GpuApi from a GpuModel built once from the machine; memory use is read at the clock's
// time of each call.
class SimGpu final : public GpuApi {
public:
    SimGpu(const std::shared_ptr<Machine>& machine, SimClock clock) : model_(machine), clock_(std::move(clock)) {}

    WinResult<std::vector<AdapterEntry>> enumerate_adapters() override {
        // A machine without adapters behaves like a session without a display.
        if (model_.adapters().empty()) return win_fail(kDxgiErrorUnsupported);
        std::vector<AdapterEntry> out;
        // Adapters are returned in document order.
        for (const SimAdapter& a : model_.adapters()) out.push_back(a.desc);
        return out;
    }

    WinResult<VideoMemoryInfo> video_memory(const Luid& luid, MemorySegmentGroup group) override {
        for (const SimAdapter& a : model_.adapters()) {
            if (!(a.desc.luid == luid)) continue;
            const bool local = group == MemorySegmentGroup::Local;
            const std::uint64_t size = local ? a.desc.dedicated_video_memory : a.desc.shared_system_memory;
            // The budget divides by 100 before multiplying, dropping the remainder: 8589934592
            // bytes give 85899345 × 94 = 8074538430.
            VideoMemoryInfo info;
            // The OS keeps a share of each segment for itself.
            info.budget = size / 100 * 94;
            // The same drift as the memory counters, so DXGI and the counters agree at the same
            // time.
            info.current_usage = model_.usage(a, clock_.now(), local);
            info.available_for_reservation = info.budget / 2;
            return info;
        }
        // No adapter carries that LUID.
        return win_fail(kDxgiErrorNotFound);
    }

private:
    GpuModel model_;
    SimClock clock_;
};

}  // namespace

std::shared_ptr<GpuApi> make_live_gpu(std::shared_ptr<Machine> machine, SimClock clock) {
    return std::make_shared<SimGpu>(machine, std::move(clock));
}

}  // namespace aw::win::sim

namespace aw::win::detail {

// Uses the system clock.
std::shared_ptr<GpuApi> make_sim_gpu(MachinePtr m) { return sim::make_live_gpu(std::move(m), sim::SimClock::system()); }

}  // namespace aw::win::detail
