// The body of `cleanup_run`: journal, clean, report, store one run.
#include <optional>

#include <fmt/format.h>

#include "aw/cleanup/cleanup.hpp"
#include "aw/common/util.hpp"
#include "aw/store/snapshot_store.hpp"

namespace aw::cleanup {

namespace {

constexpr std::size_t kMaxCategoriesPerRun = 6;
// The row of a category the quit stopped: what it removed, and that the rest stays.
constexpr std::string_view kStoppedAtQuit =
    "Interrompida: o Ardentwave foi encerrado durante esta limpeza. {} arquivo(s) removido(s) ({} liberados); os "
    "demais ficaram onde estavam.";

}  // namespace

Result<std::vector<CleanupReport>> cleanup_run_batch(store::SnapshotStore& store, const CleanupContext& ctx,
                                                     std::span<const CleanupCategory> categories,
                                                     bool confirm_permanent, const std::filesystem::path& log_dir) {
    const std::string batch_id = new_id("cleanup");
    std::vector<CleanupReport> reports;
    const std::size_t count = std::min(categories.size(), kMaxCategoriesPerRun);
    reports.reserve(count);
    std::optional<CoreError> db_failure;

    for (std::size_t i = 0; i < count; ++i) {
        // Nothing more is begun once the program quits.
        if (stop_requested(ctx.stop)) break;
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
        // Nothing is deleted that the journal does not know of.
        auto begun = store.begin_operation(intent);
        if (!begun) {
            CleanupReport refused;
            refused.category = c;
            refused.errors.push_back(begun.error().display());
            reports.push_back(std::move(refused));
            db_failure = db_failure ? db_failure : std::optional<CoreError>(begun.error());
            continue;
        }
        store::PendingOperation pending = std::move(*begun);

        auto report = run_cleanup(ctx, c, log_dir, confirm_permanent);
        if (report) {
            ordered_json after;
            try {
                after = ordered_json(cleanup_report_json(*report));
            } catch (const std::exception&) {
                after = nullptr;
            }
            // Stopped by the quit: the row stays interrupted and says what was done.
            const auto status = report->stopped ? store::OperationStatus::Planned : store::OperationStatus::Succeeded;
            std::optional<std::string> message;
            if (report->stopped)
                message = fmt::format(kStoppedAtQuit, report->deleted_files, format_bytes(report->freed_bytes));
            if (auto done = store::SnapshotStore::complete_operation(std::move(pending), status, std::move(after),
                                                                     std::move(message));
                !done && !db_failure)
                db_failure = std::move(done.error());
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

    if (auto saved = store.save_run(batch_id, "cleanup", cleanup_report_list(reports)); !saved && !db_failure)
        db_failure = std::move(saved.error());
    if (db_failure) {
        // The deletions cannot be undone: the answer says what was done too.
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
        for (const auto& r : reports) {
            files += r.deleted_files;
            bytes += r.freed_bytes;
        }
        return fail(CoreError::db(fmt::format("{} (a limpeza removeu {} arquivos, {} liberados)", db_failure->text(),
                                              files, format_bytes(bytes))));
    }
    return reports;
}

}  // namespace aw::cleanup
