// Restoring the state before of one journalled operation, while it is the
// newest change of its item and the item still holds what it left.
#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "aw/common/log.hpp"
#include "aw/common/text.hpp"
#include "aw/optimize/rollback.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/store/unrecorded.hpp"
#include "aw/win/platform.hpp"
#include "aw/win/power_settings.hpp"

namespace aw::optimize {

namespace {

constexpr std::string_view kTarget = "aw_optimize";
constexpr std::string_view kRolledBackMessage = "Revertido pelo usuário";

// A later change that the undo would wipe out: "Desfaça antes ..." names it.
constexpr std::string_view kUndoLaterFirst = "Desfaça antes a mudança mais recente deste item: {}.";
// The item was put back but the row could not say so; the next start ends the row.
constexpr std::string_view kUndone = "A mudança foi desfeita";
// An undo a run before this one left under way, as the next start ended it:
// made, not made, or still waiting (its row could not be written).
constexpr std::string_view kUndoFinished =
    "A reversão de \"{}\", interrompida quando o Ardentwave foi fechado, foi concluída: o item já estava como antes.";
constexpr std::string_view kUndoNotMade =
    "A reversão de \"{}\" foi interrompida quando o Ardentwave foi fechado e não foi feita; ela pode ser feita de "
    "novo em Histórico.";
constexpr std::string_view kUndoWaiting =
    "A reversão de \"{}\" ficou pendente: o histórico não pôde ser atualizado agora; use \"Reverter\" em Histórico "
    "para concluí-la.";
// The item was changed since, by something the history does not know of.
constexpr std::string_view kItemChanged =
    "Este item já não está como esta mudança o deixou (foi alterado depois, fora do histórico); nada foi desfeito.";

// One setting inside an executable's preference text, as a change left it.
struct FieldChange {
    std::string key;  // spelled as the text before the change had it
    std::optional<std::string> before;
    std::optional<std::string> after;
};

// What one journalled change touched and what it left there. A row whose
// outcome was never written (interrupted) has no `left`: the item is then
// the whole value, and nothing can be compared.
struct Item {
    enum class Kind : std::uint8_t { Scheme, Overlay, Startup, Graphics } kind = Kind::Scheme;
    std::string target;                      // the entry id or the executable; empty for power
    std::optional<std::string> restore;      // power: the GUID to go back to
    std::optional<startup::ApprovedBackup> backup;
    std::optional<std::string> before_text;  // graphics: the whole earlier text
    bool left_known = false;
    std::optional<std::string> left_text;    // graphics: the whole text the change wrote
    std::optional<std::string> left_power;   // power: the scheme or mode the change switched to
    bool left_enabled = false;               // startup
    std::vector<FieldChange> fields;         // graphics, when left_known
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::optional<std::string> string_field(const ordered_json& doc, std::string_view key) {
    if (!doc.is_object()) return std::nullopt;
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The settings whose values differ between the text before and the text after.
std::vector<FieldChange> changed_fields(const std::optional<std::string>& before,
                                        const std::optional<std::string>& after) {
    std::vector<std::string> keys;
    const auto add = [&](const std::optional<std::string>& text) {
        if (!text) return;
        for (std::string& k : win::setting_keys(*text))
            if (std::ranges::none_of(keys, [&](const std::string& seen) { return iequals_ascii(seen, k); }))
                keys.push_back(std::move(k));
    };
    add(before);
    add(after);
    std::vector<FieldChange> fields;
    for (std::string& key : keys) {
        auto was = before ? win::find_setting_value(*before, key) : std::nullopt;
        auto now = after ? win::find_setting_value(*after, key) : std::nullopt;
        if (was != now) fields.push_back({std::move(key), std::move(was), std::move(now)});
    }
    return fields;
}

Result<Item> read_item(const store::OperationRecord& op) {
    Item item;
    const ordered_json& before = op.before;
    const ordered_json& after = op.after;
    if (op.category == "power") {
        if (auto guid = string_field(before, "guid")) {
            item.kind = Item::Kind::Scheme;
            item.restore = std::move(guid);
        } else if (auto overlay = string_field(before, "overlay")) {
            item.kind = Item::Kind::Overlay;
            item.restore = std::move(overlay);
        } else {
            return fail(CoreError::invalid("plano anterior ausente"));
        }
        // A game session writes {"target"}, a work profile {"guid"}.
        item.left_power = string_field(after, "target");
        if (!item.left_power) item.left_power = string_field(after, "guid");
        item.left_known = item.left_power.has_value();
    } else if (op.category == "startup") {
        auto backup = startup::approved_backup_from_json(before);
        if (!backup) return fail(CoreError::invalid(std::move(backup.error())));
        item.kind = Item::Kind::Startup;
        item.target = backup->id;
        item.backup = std::move(*backup);
        if (after.is_object())
            if (const auto it = after.find("enabled"); it != after.end() && it->is_boolean()) {
                item.left_known = true;
                item.left_enabled = it->get<bool>();
            }
    } else if (op.category == "graphics") {
        auto exe = string_field(before, "exe");
        if (!exe || !is_absolute_windows_path(*exe) || !ascii_lower(*exe).ends_with(".exe"))
            return fail(CoreError::invalid("executável ausente"));
        item.kind = Item::Kind::Graphics;
        item.target = std::move(*exe);
        item.before_text = string_field(before, "value");
        if (after.is_object())
            if (const auto it = after.find("value"); it != after.end() && (it->is_string() || it->is_null())) {
                item.left_known = true;
                if (it->is_string()) item.left_text = it->get<std::string>();
                item.fields = changed_fields(item.before_text, item.left_text);
            }
    } else {
        return fail(CoreError::invalid(fmt::format("categoria {} não possui reversão", op.category)));
    }
    return item;
}

// Whether undoing one of the two would write over what the other did.
bool same_item(const Item& a, const Item& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Item::Kind::Scheme:
        case Item::Kind::Overlay: return true;
        case Item::Kind::Startup: return a.target == b.target;
        case Item::Kind::Graphics: {
            if (!iequals_ascii(a.target, b.target)) return false;
            // A setting of its own is another item; an interrupted change may have touched any.
            if (!a.left_known || !b.left_known) return true;
            return std::ranges::any_of(a.fields, [&](const FieldChange& f) {
                return std::ranges::any_of(b.fields, [&](const FieldChange& g) { return iequals_ascii(f.key, g.key); });
            });
        }
    }
    return true;
}

// A reversible row left planned was interrupted between its journal row
// and its end: the row already holds the value from before, and writing it
// back is right whether or not the change happened.
bool undoable(const store::OperationRecord& op) {
    if (!op.reversible) return false;
    if (op.status == store::OperationStatus::Succeeded) return true;
    return op.status == store::OperationStatus::Planned && !op.before.is_null() &&
           !(op.category == "startup" && !op.before.contains("value"));
}

// Journal ids end with a counter of the process that wrote them: rows of one
// millisecond keep their order by it.
std::optional<std::uint64_t> id_counter(std::string_view id) {
    const std::size_t dash = id.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view digits = id.substr(dash + 1);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return n;
}

bool journalled_after(const store::OperationRecord& later, const store::OperationRecord& op) {
    if (later.started_at != op.started_at) return later.started_at > op.started_at;
    const auto a = id_counter(later.id);
    const auto b = id_counter(op.id);
    return a && b && *a > *b;
}

// The newest change of the same item made after `op` and not undone yet.
Result<std::optional<store::OperationRecord>> later_change(const RollbackContext& ctx, const store::OperationRecord& op,
                                                           const Item& item) {
    auto rows = ctx.store->list_operations_since(op.category, op.started_at);
    if (!rows) return fail(std::move(rows.error()));
    std::optional<store::OperationRecord> newest;
    for (store::OperationRecord& row : *rows) {
        if (row.id == op.id || !undoable(row) || !journalled_after(row, op)) continue;
        auto other = read_item(row);
        if (!other || !same_item(item, *other)) continue;
        if (!newest || journalled_after(row, *newest)) newest = std::move(row);
    }
    return newest;
}

// Which state of the item a look compares with: what the change left, or
// what the item held before it.
enum class Side : std::uint8_t { Left, Before };

// Whether the item holds now the state `side` names; none when it cannot be
// read. Left asks for a change whose outcome is known (`left_known`).
std::optional<bool> holds(const RollbackContext& ctx, const Item& item, Side side) {
    switch (item.kind) {
        case Item::Kind::Scheme:
        case Item::Kind::Overlay: {
            const auto now = item.kind == Item::Kind::Scheme ? win::active_power_scheme(*ctx.power)
                                                             : win::effective_power_overlay(*ctx.power);
            if (!now) return std::nullopt;
            return iequals_ascii(*now, side == Side::Left ? *item.left_power : *item.restore);
        }
        case Item::Kind::Startup: {
            const auto now = startup::read_startup_backup(ctx.startup, item.target);
            if (!now) return std::nullopt;
            if (side == Side::Before) return now->value == item.backup->value;
            return startup::approval_enabled(now->value ? &*now->value : nullptr) == item.left_enabled;
        }
        case Item::Kind::Graphics: {
            const auto now = win::get_gpu_preference(*ctx.registry, item.target);
            if (side == Side::Before && !item.left_known) return now == item.before_text;
            return std::ranges::all_of(item.fields, [&](const FieldChange& f) {
                return (now ? win::find_setting_value(*now, f.key) : std::nullopt) ==
                       (side == Side::Left ? f.after : f.before);
            });
        }
    }
    return std::nullopt;
}

// Whether the machine still holds what the change left; true when that
// cannot be known (an interrupted change, a state that cannot be read).
bool still_as_left(const RollbackContext& ctx, const Item& item) {
    return !item.left_known || holds(ctx, item, Side::Left).value_or(true);
}

Result<void> restore(const RollbackContext& ctx, const Item& item) {
    switch (item.kind) {
        case Item::Kind::Scheme: return win::set_active_power_scheme(*ctx.power, *item.restore);
        case Item::Kind::Overlay: return win::set_power_overlay(*ctx.power, *item.restore);
        case Item::Kind::Startup: return startup::restore_startup_approved(ctx.startup, *item.backup);
        case Item::Kind::Graphics: break;
    }
    // The whole earlier text goes back while the value is exactly what the
    // change wrote; otherwise another setting of the same value changed since,
    // and only the change's own settings go back.
    std::optional<std::string> text = item.before_text;
    if (item.left_known) {
        const auto now = win::get_gpu_preference(*ctx.registry, item.target);
        if (now != item.left_text) {
            std::string composed = now.value_or("");
            for (const FieldChange& f : item.fields)
                composed = win::compose_preference_text(composed, f.key,
                                                        f.before ? std::optional<std::string_view>(*f.before)
                                                                 : std::nullopt);
            text = composed.empty() ? std::nullopt : std::optional<std::string>(std::move(composed));
        }
    }
    return win::set_gpu_preference(*ctx.registry, item.target,
                                   text ? std::optional<std::string_view>(*text) : std::nullopt);
}

// Whether the item holds again what it held before the change (an undo that
// was made); false when it does not or cannot be read.
bool back_as_before(const RollbackContext& ctx, const Item& item) {
    return holds(ctx, item, Side::Before).value_or(false);
}

void probe(const RollbackContext& ctx, std::string_view step) {
    if (ctx.step_probe) ctx.step_probe(step);
}

// Ends an undo a run before this one began and never ended, as its item is
// found: back as before the change, the undo was made (true); else (the
// change still stands, or the item cannot be read or compared) the row gets
// back the status it had and the undo can be made again (false), which
// writes the same value twice without harm or says why not.
Result<bool> finish_undo(const RollbackContext& ctx, const store::OperationRecord& op) {
    const auto item = read_item(op);
    const bool made = item && back_as_before(ctx, *item);
    if (auto ended = ctx.store->end_undo(op.id, made, std::string(kRolledBackMessage)); !ended)
        return fail(std::move(ended.error()));
    log::warn(kTarget, made ? "reversão interrompida concluída: o item já estava como antes"
                            : "reversão interrompida não feita: a operação pode ser desfeita de novo",
              {{"op_id", op.id}});
    return made;
}

}  // namespace

RollbackContext rollback_context(std::shared_ptr<store::SnapshotStore> store, const win::Platform& platform) {
    return RollbackContext{std::move(store), platform.power, platform.registry, startup::startup_context(platform), {}};
}

bool is_absolute_windows_path(std::string_view p) {
    if (p.starts_with("\\\\?\\")) return true;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (p.size() >= 3 && letter(p[0]) && p[1] == ':' && is_separator(p[2])) return true;
    if (p.size() > 2 && is_separator(p[0]) && is_separator(p[1])) {
        // \\server\share then a separator.
        std::size_t i = 2;
        const std::size_t server_end = p.find_first_of("\\/", i);
        if (server_end == std::string_view::npos || server_end == i) return false;
        const std::size_t share_end = p.find_first_of("\\/", server_end + 1);
        return share_end != std::string_view::npos && share_end > server_end + 1;
    }
    return false;
}

Result<store::Unrecorded> rollback_operation(const RollbackContext& ctx, std::string_view id) {
    auto row = ctx.store->get_operation(id);
    if (!row) return fail(std::move(row.error()));
    if (!*row) return fail(CoreError::not_found(fmt::format("operação {}", id)));
    // An undo left under way (the caller's guard means none runs now) is
    // ended first, as the start would have ended it: made, or undone again.
    if ((*row)->status == store::OperationStatus::RollingBack) {
        auto made = finish_undo(ctx, **row);
        if (!made) return fail(std::move(made.error()));
        if (*made) return {};
        row = ctx.store->get_operation(id);
        if (!row) return fail(std::move(row.error()));
        if (!*row) return fail(CoreError::not_found(fmt::format("operação {}", id)));
    }
    const store::OperationRecord& op = **row;
    if (!op.reversible) return fail(CoreError::invalid("esta operação não é reversível"));
    if (!undoable(op))
        return fail(CoreError::invalid(fmt::format("operação está em estado {}", store::status_variant(op.status))));
    auto item = read_item(op);
    if (!item) return fail(std::move(item.error()));

    // Only the newest change of an item can go back: undoing an older one
    // would write over the later one while both still read as done.
    auto later = later_change(ctx, op, *item);
    if (!later) return fail(std::move(later.error()));
    if (*later) return fail(CoreError::win(fmt::format(kUndoLaterFirst, (*later)->description)));
    if (!still_as_left(ctx, *item)) return fail(CoreError::win(std::string(kItemChanged)));

    // The undo is journalled before it is made: the row says it is under
    // way, and when it cannot say so the machine is left as it is.
    if (auto marked = ctx.store->begin_undo(op.id, op.status); !marked) return fail(std::move(marked.error()));
    probe(ctx, "marked");
    auto restored = restore(ctx, *item);
    probe(ctx, "restored");
    if (!restored) {
        // Not undone after all: the row goes back to what it was, to be tried again.
        if (auto back = ctx.store->end_undo(op.id, false, std::nullopt); !back)
            log::error(kTarget, "reversão não desfeita no histórico; a próxima abertura a conclui",
                       {{"op_id", op.id}, {"e", back.error().display()}, {"restore", restored.error().display()}});
        return fail(std::move(restored.error()));
    }
    store::Unrecorded unrecorded;
    if (auto recorded = ctx.store->end_undo(op.id, true, std::string(kRolledBackMessage)); !recorded) {
        log::error(kTarget, "operação revertida sem registro no histórico; a próxima abertura o conclui",
                   {{"op_id", op.id}});
        unrecorded.note(kUndone, recorded.error());
        return unrecorded;
    }
    log::info(kTarget, "operação revertida", {{"op_id", op.id}});
    return unrecorded;
}

std::vector<std::string> finish_interrupted_undos(const RollbackContext& ctx) {
    std::vector<std::string> notes;
    auto rows = ctx.store->list_undos_under_way();
    if (!rows) {
        log::error(kTarget, "reversões interrompidas não lidas", {{"e", rows.error().display()}});
        return notes;
    }
    for (const store::OperationRecord& op : *rows) {
        auto made = finish_undo(ctx, op);
        if (!made) {
            log::error(kTarget, "reversão interrompida não concluída", {{"op_id", op.id}, {"e", made.error().display()}});
            notes.push_back(fmt::format(kUndoWaiting, op.description));
        } else {
            notes.push_back(*made ? fmt::format(kUndoFinished, op.description) : fmt::format(kUndoNotMade, op.description));
        }
    }
    return notes;
}

}  // namespace aw::optimize
