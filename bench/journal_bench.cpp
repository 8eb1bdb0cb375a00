// Cost of journalling one change: the planned row and its outcome, on a real
// database file in WAL mode, as every cleanup, startup toggle and process
// action pays it.
#include <benchmark/benchmark.h>

#include <filesystem>

#include <fmt/format.h>

#include "aw/common/util.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/test_support/temp_folder.hpp"

namespace {

using aw::store::OperationSpec;
using aw::store::OperationStatus;
using aw::store::SnapshotStore;

// Each iteration journals one change the way the program does: begin_operation writes the planned
// row, then finish_operation records its outcome, both on a real database file in a temporary
// folder.
void BM_JournalPlannedAndFinished(benchmark::State& state) {
    const aw::test_support::TempFolder dir("aw-journal-bench");
    {
        // A store that cannot be opened skips the benchmark with its error text instead of timing
        // nothing.
        auto opened = aw::store::open_store(dir / "ardentwave.db");
        if (!opened) {
            state.SkipWithError(opened.error().display().c_str());
            return;
        }
        auto store = *opened;
        // The intent and its after-value are built once outside the loop, so only the two journal
        // writes are timed.
        OperationSpec intent;
        intent.category = "startup";
        intent.description = "Desativar OneDrive na inicialização";
        intent.batch_id = "plan-1-0";
        intent.before = aw::ordered_json{{"id", "HKCU_RUN|OneDrive"}, {"value", "AgAAAA=="}};
        intent.reversible = true;
        const aw::ordered_json after = {{"value", "AwAAAA=="}};
        for (auto _ : state) {
            auto pending = store->begin_operation(intent);
            if (!pending) {
                state.SkipWithError(pending.error().display().c_str());
                break;
            }
            // finish_operation takes this iteration's pending operation by move and closes it as
            // Succeeded with the after-value and message.
            auto record = SnapshotStore::finish_operation(std::move(*pending), OperationStatus::Succeeded, after,
                                                          std::string("Desativado"));
            benchmark::DoNotOptimize(record);
        }
        // Reported as changes journalled per second.
        state.SetItemsProcessed(state.iterations());
    }
}
BENCHMARK(BM_JournalPlannedAndFinished)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
