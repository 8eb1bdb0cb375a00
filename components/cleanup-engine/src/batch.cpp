// The body of `cleanup_run`: journal, clean, report, store one run.
#include <fmt/format.h>

#include "aw/cleanup/cleanup.hpp"
#include "aw/common/util.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::cleanup {

namespace {

constexpr std::size_t kMaxCategoriesPerRun = 6;

}  // namespace

Result<std::vector<CleanupReport>> cleanup_run_batch(store::SnapshotStore& store, const CleanupContext& ctx,
                                                     std::span<const CleanupCategory> categories,
                                                     bool confirm_permanent, const std::filesystem::path& log_dir) {
    const std::string batch_id = new_id("cleanup");
    std::vector<CleanupReport> reports;
    const std::size_t count = std::min(categories.size(), kMaxCategoriesPerRun);
    reports.reserve(count);

    for (std::size_t i = 0; i < count; ++i) {
        const CleanupCategory c = categories[i];
        store::OperationSpec intent;
        intent.category = "cleanup";
        intent.description = fmt::format("Limpeza: {}", category_facts(c).variant);
        intent.batch_id = batch_id;
        intent.before = ordered_json::object();
        intent.before["category"] = category_facts(c).json_name;
        intent.risk = store::Risk::Low;
        intent.requires_admin = false;
        intent.reversible = false;
        auto pending = store.record_planned_operation(intent);

        auto report = run_cleanup(ctx, c, log_dir, confirm_permanent);
        if (report) {
            ordered_json after;
            try {
                after = ordered_json(cleanup_report_json(*report));
            } catch (const std::exception&) {
                after = nullptr;
            }
            store::SnapshotStore::finish_operation(std::move(pending), store::OperationStatus::Succeeded,
                                                   std::move(after), std::nullopt);
            reports.push_back(std::move(*report));
        } else {
            const std::string text = report.error().display();
            store::SnapshotStore::finish_operation(std::move(pending), store::OperationStatus::Failed, nullptr, text);
            CleanupReport failed;
            failed.category = c;
            failed.errors.push_back(text);
            reports.push_back(std::move(failed));
        }
    }

    if (auto saved = store.save_run(batch_id, "cleanup", cleanup_report_list(reports)); !saved)
        return fail(std::move(saved.error()));
    return reports;
}

}  // namespace aw::cleanup
