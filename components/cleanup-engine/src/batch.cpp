// One category cleaned under its journal row, and the body of `cleanup_run`:
// journal, clean, report, store one run.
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
// The row of a category whose walk the entry limit cut.
constexpr std::string_view kStoppedAtLimit =
    "Interrompida: a limpeza parou no limite de {} itens examinados por pasta. {} arquivo(s) removido(s) ({} "
    "liberados); os demais ficaram onde estavam.";

// "500.000": the limit as the user reads numbers.
std::string thousands(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, '.');
    return digits;
}

CleanupReport refused_report(CleanupCategory c, const CoreError& e) {
    CleanupReport r;
    r.category = c;
    r.errors.push_back(e.display());
    return r;
}

}  // namespace

JournalledCleanup clean_with_journal(store::SnapshotStore& store, const store::OperationSpec& row,
                                     CleanupCategory category, const StopFlag* stop,
                                     const std::function<Result<CleanupReport>()>& clean,
                                     const JournalledCleanupHooks& hooks) {
    const auto probe = [&](std::string_view step) {
        if (hooks.step_probe) hooks.step_probe(step);
    };
    JournalledCleanup out;
    out.report.category = category;
    // Nothing more is begun once the program quits.
    if (stop_requested(stop)) return out;

    store::OperationSpec intent = row;
    intent.category = "cleanup";
    intent.reversible = false;
    // Nothing is deleted that the journal does not know of.
    auto begun = store.begin_operation(intent);
    if (!begun) {
        out.end = CleanupEnd::Refused;
        out.report = refused_report(category, begun.error());
        out.error = std::move(begun.error());
        return out;
    }
    store::PendingOperation pending = std::move(*begun);
    out.op_id = pending.record.id;
    probe("planned");

    auto report = clean();
    probe("changed");
    if (!report) {
        const std::string text = report.error().display();
        store::SnapshotStore::finish_operation(std::move(pending), store::OperationStatus::Failed, nullptr, text);
        probe("finished");
        out.end = CleanupEnd::Failed;
        out.report = refused_report(category, report.error());
        out.message = text;
        out.error = std::move(report.error());
        return out;
    }

    out.report = std::move(*report);
    const CleanupReport& r = out.report;
    // Cut short (by the quit, or by the limit): the row stays interrupted and
    // says what was done and that the rest was left.
    auto status = store::OperationStatus::Planned;
    if (r.stopped) {
        out.end = CleanupEnd::Stopped;
        out.message = fmt::format(kStoppedAtQuit, r.deleted_files, format_bytes(r.freed_bytes));
    } else if (r.cut_at_limit != 0) {
        out.end = CleanupEnd::AtLimit;
        out.message =
            fmt::format(kStoppedAtLimit, thousands(r.cut_at_limit), r.deleted_files, format_bytes(r.freed_bytes));
    } else {
        out.end = CleanupEnd::Complete;
        status = store::OperationStatus::Succeeded;
        if (hooks.done_message) out.message = hooks.done_message(r);
    }
    if (out.end != CleanupEnd::Complete) out.report.errors.push_back(*out.message);

    ordered_json after;
    try {
        after = ordered_json(cleanup_report_json(out.report));
    } catch (const std::exception&) {
        after = nullptr;
    }
    if (auto done = store::SnapshotStore::complete_operation(std::move(pending), status, std::move(after), out.message);
        !done)
        out.error = std::move(done.error());
    probe("finished");
    return out;
}

Result<std::vector<CleanupReport>> cleanup_run_batch(store::SnapshotStore& store, const CleanupContext& ctx,
                                                     std::span<const CleanupCategory> categories,
                                                     bool confirm_permanent, const std::filesystem::path& log_dir) {
    const std::string batch_id = new_id("cleanup");
    std::vector<CleanupReport> reports;
    const std::size_t count = std::min(categories.size(), kMaxCategoriesPerRun);
    reports.reserve(count);
    std::optional<CoreError> db_failure;

    for (std::size_t i = 0; i < count; ++i) {
        const CleanupCategory c = categories[i];
        store::OperationSpec row;
        row.description = fmt::format("Limpeza: {}", category_facts(c).variant);
        row.batch_id = batch_id;
        row.before = ordered_json::object();
        row.before["category"] = category_facts(c).json_name;
        row.risk = store::Risk::Low;
        row.requires_admin = false;
        auto done = clean_with_journal(store, row, c, ctx.stop,
                                       [&] { return run_cleanup(ctx, c, log_dir, confirm_permanent); });
        if (done.end == CleanupEnd::NotBegun) break;
        // The cleanup's own failure is in its report; the journal's fails the answer.
        if (done.error && done.end != CleanupEnd::Failed && !db_failure) db_failure = std::move(done.error);
        reports.push_back(std::move(done.report));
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
