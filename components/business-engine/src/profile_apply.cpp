/*
 * Previews and applies a user's work profile: closing the user processes it lists and optionally
 * switching the power scheme, with each change journalled in the snapshot store.
 * preview_work_profile reads the stored profiles, refreshes the monitor's process list and works
 * out which rows may be closed and whether the scheme can be switched. apply_work_profile reruns
 * that preview and closes only targets matching a previewed row. The closes and the power switch
 * each get an operation row begun before the change and finished after it, all sharing one run id,
 * and the whole result is then saved as a run. A stop request halts closes between targets and
 * skips the switch.
 */
#include "aw/business/profile_apply.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "aw/common/text.hpp"
#include "aw/common/unicode.hpp"
#include "aw/common/util.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/process/classify.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/platform.hpp"

namespace aw::business {

namespace {

constexpr std::string_view kPowerSwitched = "Plano de energia alterado (reversível no Histórico).";
constexpr std::string_view kPowerLeftAtQuit = "Plano de energia não alterado: o Ardentwave está encerrando.";
constexpr std::string_view kNoScheme =
    "O plano de energia deste perfil não existe neste computador (comum com Modern Standby).";

// Exact, case-sensitive match; callers lowercase the process name before looking it up.
bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// An absent text becomes JSON null instead of a missing key, so every field is always present.
aw::ordered_json optional_text(const std::optional<std::string>& s) {
    return s ? aw::ordered_json(*s) : aw::ordered_json(nullptr);
}

}  // namespace

aw::ordered_json work_profile_preview_json(const WorkProfilePreview& preview) {
    aw::ordered_json j = aw::ordered_json::object();
    j["profile"] = work_profile_json(preview.profile);
    j["to_close"] = process::process_entries_json(preview.to_close);
    j["power_available"] = preview.power_available;
    j["power_note"] = optional_text(preview.power_note);
    return j;
}

aw::ordered_json work_profile_result_json(const WorkProfileResult& result) {
    aw::ordered_json j = aw::ordered_json::object();
    j["profile"] = result.profile;
    j["closed"] = result.closed;
    j["not_closed"] = result.not_closed;
    j["power"] = optional_text(result.power);
    j["power_op"] = optional_text(result.power_op);
    j["unrecorded"] = result.unrecorded.json();
    return j;
}

WorkProfileContext work_profile_context(std::shared_ptr<store::SnapshotStore> store,
                                        std::shared_ptr<monitor::MonitorShared> monitor,
                                        const win::Platform& platform) {
    return WorkProfileContext{std::move(store), std::move(monitor), platform.power, platform.processes,
                              platform.system, nullptr};
}

// A row qualifies only if it is a user-class process, has no protected reason and is not
// user-protected, and its lowercased name is in the close list but not in the preserve list, so
// preserve wins when a name is in both.
std::vector<process::ProcessEntry> closable_processes(const std::vector<process::ProcessEntry>& rows,
                                                      const WorkProfile& profile) {
    std::vector<process::ProcessEntry> out;
    for (const auto& row : rows) {
        if (row.category != process::ProcessClass::User || row.protected_reason || row.user_protected) continue;
        const std::string name = aw::unicode_lower(row.name);
        if (!contains(profile.close, name) || contains(profile.preserve, name)) continue;
        out.push_back(row);
    }
    // Of several processes with one name only one is offered: closing an
    // application's main process ends its helpers.
    return process::one_row_per_name(std::move(out));
}

// GUIDs are compared ASCII-case-insensitively after a cheap length check. No power in the profile
// gives a default choice; the already active scheme gives not available with a note naming it; a
// GUID matching no listed scheme gives the no-scheme note.
PowerChoice power_choice(const std::optional<std::string>& power, const std::vector<win::PowerScheme>& schemes) {
    if (!power) return {};
    for (const auto& s : schemes) {
        if (s.guid.size() != power->size() || !iequals_ascii(s.guid, *power)) continue;
        if (s.active) return PowerChoice{false, fmt::format("O plano {} já está ativo.", s.name)};
        return PowerChoice{true, std::nullopt};
    }
    return PowerChoice{false, std::string(kNoScheme)};
}

Result<WorkProfilePreview> preview_work_profile(const WorkProfileContext& ctx, const process::Lists& lists,
                                                std::string_view profile_id) {
    // The user's profiles, never the built-ins in their place when they
    // cannot be read.
    auto profiles = read_work_profiles(*ctx.store);
    if (!profiles) return fail(std::move(profiles.error()));
    auto it = std::find_if(profiles->begin(), profiles->end(), [&](const WorkProfile& p) { return p.id == profile_id; });
    if (it == profiles->end()) return fail(profile_not_found(profile_id));

    // Details are requested before the list is read, and list membership is marked on the rows
    // before closable_processes filters them.
    monitor::request_process_details(*ctx.monitor);
    auto rows = monitor::process_list(*ctx.monitor);
    process::mark_list_membership(rows, lists);

    WorkProfilePreview preview;
    preview.to_close = closable_processes(rows, *it);
    // Power schemes are enumerated only when the profile names one.
    const PowerChoice choice =
        it->power ? power_choice(it->power, win::list_power_schemes(*ctx.power)) : PowerChoice{};
    preview.power_available = choice.available;
    preview.power_note = choice.note;
    // Moved out last, since *it is still read by the filters above.
    preview.profile = std::move(*it);
    return preview;
}

namespace {

// What an apply did, as its unrecorded text names it.
std::string applied_text(const WorkProfileResult& result) {
    // Example: profile "Foco" with a and b closed gives "Perfil Foco aplicado (fechados: a, b)".
    std::string done = fmt::format("Perfil {} aplicado", result.profile);
    if (!result.closed.empty()) done += fmt::format(" (fechados: {})", fmt::join(result.closed, ", "));
    return done;
}

}  // namespace

Result<WorkProfileResult> apply_work_profile(const WorkProfileContext& ctx, const process::Lists& lists,
                                             std::string_view profile_id, std::span<const process::Target> targets,
                                             bool power) {
    // The preview is recomputed here, so targets are checked against the current process list
    // rather than one the caller saw earlier.
    auto preview = preview_work_profile(ctx, lists, profile_id);
    if (!preview) return fail(std::move(preview.error()));
    // One id ties the close row, the power row and the saved run together as a batch.
    const std::string run_id = new_id("profile");

    WorkProfileResult result;
    result.profile = preview->profile.name;
    const std::string& name = preview->profile.name;
    // Optional hook called with the step names planned, closed and finished at fixed points,
    // letting a caller observe the order of journal writes and actions.
    const auto probe = [&ctx](std::string_view step) {
        if (ctx.step_probe) ctx.step_probe(step);
    };

    // The closes' row is written before the first close and finished after
    // the last: a close is never made without its row.
    if (!targets.empty()) {
        store::OperationSpec journal_row;
        journal_row.category = "process";
        journal_row.description = fmt::format("Perfil {}: fechar aplicativos", name);
        journal_row.batch_id = run_id;
        // The before state records only how many targets were asked for.
        journal_row.before = aw::ordered_json{{"targets", targets.size()}};
        journal_row.risk = store::Risk::Medium;
        auto pending = ctx.store->begin_operation(journal_row);
        if (!pending) return fail(std::move(pending.error()));
        probe("planned");

        const process::ProcessEnv env{*ctx.processes, *ctx.system};
        // Targets past kMaxProfileTargets are ignored and appear in neither closed nor not_closed.
        const auto tried = targets.first(std::min(targets.size(), kMaxProfileTargets));
        std::size_t left = 0;
        for (std::size_t i = 0; i < tried.size(); ++i) {
            // The quit closes nothing more; the close under way has ended.
            if (stop_requested(ctx.stop)) {
                // Example: five targets tried and a stop seen at index 2 gives left = 3, reported
                // below as one quit message.
                left = tried.size() - i;
                break;
            }
            const process::Target& target = tried[i];
            // Both pid and start time must match, so a reused pid now held by a different process
            // is refused.
            const bool eligible = std::any_of(preview->to_close.begin(), preview->to_close.end(), [&](const auto& row) {
                return row.pid == target.pid && row.start_time == target.start_time;
            });
            if (!eligible) {
                result.not_closed.push_back(fmt::format("PID {} não é elegível neste perfil", target.pid));
                continue;
            }
            auto outcome = process::close_gracefully(env, target, lists.protected_names, kProfileCloseWaitMs);
            if (!outcome) {
                result.not_closed.push_back(outcome.error().display());
                continue;
            }
            switch (outcome->kind) {
            case process::CloseOutcome::Kind::Closed:
                result.closed.push_back(outcome->name);
                break;
            case process::CloseOutcome::Kind::StillRunning:
                result.not_closed.push_back(
                    fmt::format("{}: não fechou (pode estar pedindo para salvar)", outcome->name));
                break;
            case process::CloseOutcome::Kind::NoWindow:
                result.not_closed.push_back(fmt::format("{}: sem janela — não forçamos", outcome->name));
                break;
            }
            // Reached only for targets that got a close outcome; ineligible targets and close
            // errors skip it through continue.
            probe("closed");
        }

        std::optional<std::string> message;
        if (left > 0) {
            // The quit text becomes both the row's message and a not_closed entry.
            message = process::closes_left_at_quit_text(left);
            result.not_closed.push_back(*message);
        }
        aw::ordered_json after = aw::ordered_json::object();
        after["closed"] = result.closed;
        after["not_closed"] = result.not_closed;
        // The row is finished as Succeeded even when nothing closed; a failed write is noted as
        // unrecorded only when something was actually closed.
        if (auto [record, recorded] = store::SnapshotStore::write_outcome(
                std::move(*pending), store::OperationStatus::Succeeded, std::move(after), message);
            !recorded && !result.closed.empty())
            result.unrecorded.note(applied_text(result), recorded.error());
        probe("finished");
    }

    if (power && preview->power_available) {
        // No switch once the program quits; none either without the scheme
        // to go back to, as it could not be undone.
        if (stop_requested(ctx.stop)) {
            result.power = std::string(kPowerLeftAtQuit);
        } else if (auto before = win::active_power_scheme(*ctx.power)) {
            store::OperationSpec journal_row;
            journal_row.category = "power";
            journal_row.description = fmt::format("Perfil {}: plano de energia", name);
            journal_row.batch_id = run_id;
            journal_row.before = aw::ordered_json{{"guid", *before}};
            journal_row.risk = store::Risk::Low;
            journal_row.reversible = true;
            auto begun = ctx.store->begin_operation(journal_row);
            if (!begun) {
                // Nothing changed yet: the database's error is the answer.
                if (targets.empty()) return fail(std::move(begun.error()));
                // Closes have already happened, so the journal error becomes the power text
                // instead of failing the apply.
                result.power = begun.error().display();
            } else {
                const std::string& guid = *preview->profile.power;
                // On success the row records the new GUID and its id becomes power_op, which the
                // save check below counts as a change.
                if (auto switched = win::set_active_power_scheme(*ctx.power, guid); switched) {
                    auto [record, recorded] = store::SnapshotStore::write_outcome(
                        std::move(*begun), store::OperationStatus::Succeeded, aw::ordered_json{{"guid", guid}},
                        std::nullopt);
                    result.power = std::string(kPowerSwitched);
                    result.power_op = record.id;
                    if (!recorded) result.unrecorded.note(applied_text(result), recorded.error());
                } else {
                    // A failed switch still finishes its row, as Failed with the error text, so no
                    // row is left open.
                    store::SnapshotStore::finish_operation(std::move(*begun), store::OperationStatus::Failed,
                                                           nullptr, switched.error().display());
                    result.power = switched.error().display();
                }
            }
        }
    }

    // Once something was closed or switched, a run that cannot be stored is
    // told in the answer, not answered as a refusal.
    if (auto saved = ctx.store->save_run(run_id, "profile", work_profile_result_json(result)); !saved) {
        // Example: nothing closed and no power_op fails the call with the save error; one
        // application closed returns the result with the failure noted as unrecorded.
        if (result.closed.empty() && !result.power_op) return fail(std::move(saved.error()));
        result.unrecorded.note(applied_text(result), saved.error());
    }
    return result;
}

}  // namespace aw::business
