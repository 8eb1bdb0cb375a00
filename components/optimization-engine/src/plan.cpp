// Building the optimisation plan and keeping the last one.
#include <memory>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "aw/common/util.hpp"
#include "aw/monitor/monitor.hpp"
#include "aw/optimize/plan.hpp"
#include "aw/optimize/services.hpp"

namespace aw::optimize {

namespace {

// Same visitor helper as used for std::visit over ActionKind below.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Startup entries are offered only when their recommendation text begins with this prefix.
constexpr std::string_view kOptionalPrefix = "Opcional";

// Each action gets a fresh id with the "act" prefix, so ids from one plan do not match another
// plan built later.
PlanAction new_action(ActionKind kind) {
    PlanAction a;
    a.id = new_id("act");
    a.kind = std::move(kind);
    return a;
}

PlanAction clean_action(const cleanup::CleanupScanEntry& e) {
    PlanAction a = new_action(CleanKind{e.category});
    a.title = fmt::format("Limpar: {}", e.label);
    a.detail = fmt::format("{} — {} arquivos, {}.", e.description, e.files, format_bytes(e.bytes));
    // An entry that needs confirmation, or is not marked safe for automatic cleaning, needs
    // confirmation; only SafeAuto actions start preselected.
    a.action_class = (e.needs_confirmation || !e.safe_auto) ? ActionClass::NeedsConfirmation : ActionClass::SafeAuto;
    a.preselected = a.action_class == ActionClass::SafeAuto;
    // Emptying the recycle bin cannot be undone from the bin any more.
    a.risk = e.category == cleanup::CleanupCategory::RecycleBin ? store::Risk::Medium : store::Risk::Low;
    a.requires_admin = e.requires_admin;
    a.reversible = false;
    a.estimated_bytes = e.bytes;
    return a;
}

// Every close needs confirmation at medium risk; the caller decides whether it starts selected,
// and the process's memory is the estimate.
PlanAction close_action(const process::ProcessEntry& p, std::string detail, bool preselected) {
    PlanAction a = new_action(CloseProcessKind{p.pid, p.start_time, p.name});
    a.title = fmt::format("Fechar {}", p.name);
    a.detail = std::move(detail);
    a.action_class = ActionClass::NeedsConfirmation;
    a.preselected = preselected;
    a.risk = store::Risk::Medium;
    a.requires_admin = false;
    a.reversible = false;
    a.estimated_mem = p.mem;
    return a;
}

// Startup actions never start selected and carry no byte or memory estimate; a missing publisher
// shows a fixed fallback text.
PlanAction startup_action(const startup::StartupEntry& e) {
    PlanAction a = new_action(DisableStartupKind{e.id, e.name});
    a.title = fmt::format("Não iniciar {} com o Windows", e.name);
    a.detail = fmt::format("{} · {}. Reversível no Histórico ou em Inicialização.",
                           e.publisher ? *e.publisher : std::string("Fabricante desconhecido"), e.source_label);
    a.action_class = ActionClass::NeedsConfirmation;
    a.preselected = false;
    a.risk = store::Risk::Low;
    a.requires_admin = e.requires_admin;
    a.reversible = true;
    return a;
}

}  // namespace

// These words must match the type strings kind_from_json accepts, or a stored plan cannot be read
// back.
std::string_view action_kind_word(const ActionKind& kind) noexcept {
    return std::visit(Overloaded{[](const CleanKind&) { return std::string_view("clean"); },
                                 [](const CloseProcessKind&) { return std::string_view("close_process"); },
                                 [](const DisableStartupKind&) { return std::string_view("disable_startup"); }},
                      kind);
}

// execute_plan sorts by this value, so lower numbers run first.
int action_kind_priority(const ActionKind& kind) noexcept {
    return std::visit(Overloaded{[](const CleanKind&) { return 0; }, [](const DisableStartupKind&) { return 1; },
                                 [](const CloseProcessKind&) { return 2; }},
                      kind);
}

std::string_view action_class_word(ActionClass c) noexcept {
    switch (c) {
        case ActionClass::SafeAuto: return "safe_auto";
        case ActionClass::NeedsConfirmation: return "needs_confirmation";
        case ActionClass::Advanced: return "advanced";
    }
    // Reached only for a value outside the enum; it reads back as NeedsConfirmation.
    return "needs_confirmation";
}

// Actions come out grouped: cleanups, then process closes, then startup disables, each group in
// input order.
std::vector<PlanAction> plan_actions(const PlanInputs& in) {
    std::vector<PlanAction> actions;

    for (const auto& e : in.cleanup)
        if (e.available && e.files != 0) actions.push_back(clean_action(e));

    for (const auto& p : in.processes) {
        // Only user-class processes are considered, and none with a protection reason or user
        // protection.
        if (p.category != process::ProcessClass::User || p.protected_reason || p.user_protected) continue;
        // A process on the optimize list is offered preselected, whatever its usage, with a note
        // when it has no window.
        if (p.in_optimize_list) {
            std::string detail = fmt::format("Está na sua lista de otimização. Usa {} de RAM.", format_bytes(p.mem));
            if (!p.has_window) detail += " Sem janela: será ignorado se não aceitar o fechamento gracioso.";
            actions.push_back(close_action(p, std::move(detail), true));
        } else if (p.window_closed && (p.mem >= kClosedWindowMem || p.cpu_avg >= kClosedWindowCpu)) {
            actions.push_back(close_action(p,
                                           fmt::format("Continua ativo após a janela ser fechada (CPU {}%, RAM {}).",
                                                       format_one_decimal(p.cpu_avg), format_bytes(p.mem)),
                                           false));
        }
    }

    for (const auto& e : in.startup) {
        if (!e.enabled || !e.recommendation.starts_with(kOptionalPrefix)) continue;
        // Entries that need admin are offered only when the process is elevated.
        if (e.requires_admin && !in.elevated) continue;
        actions.push_back(startup_action(e));
    }
    return actions;
}

ordered_json action_kind_json(const ActionKind& kind) {
    ordered_json j = ordered_json::object();
    j["type"] = action_kind_word(kind);
    // Cleanup categories are written under their JSON name, which category_from_json_name turns
    // back into the enum.
    std::visit(Overloaded{[&](const CleanKind& k) { j["category"] = cleanup::category_facts(k.category).json_name; },
                          [&](const CloseProcessKind& k) {
                              j["pid"] = k.pid;
                              j["start_time"] = k.start_time;
                              j["name"] = k.name;
                          },
                          [&](const DisableStartupKind& k) {
                              j["entry_id"] = k.entry_id;
                              j["name"] = k.name;
                          }},
               kind);
    return j;
}

ordered_json plan_action_json(const PlanAction& a) {
    ordered_json j = ordered_json::object();
    j["id"] = a.id;
    j["kind"] = action_kind_json(a.kind);
    j["title"] = a.title;
    j["detail"] = a.detail;
    j["class"] = action_class_word(a.action_class);
    j["risk"] = store::risk_word(a.risk);
    j["requires_admin"] = a.requires_admin;
    j["reversible"] = a.reversible;
    // Missing estimates are written as null, which optional_of reads back as absent.
    j["estimated_bytes"] = a.estimated_bytes ? ordered_json(*a.estimated_bytes) : ordered_json(nullptr);
    j["estimated_mem"] = a.estimated_mem ? ordered_json(*a.estimated_mem) : ordered_json(nullptr);
    j["preselected"] = a.preselected;
    return j;
}

ordered_json optimization_plan_json(const OptimizationPlan& plan) {
    ordered_json j = ordered_json::object();
    j["id"] = plan.id;
    j["created_at"] = plan.created_at;
    j["before"] = context_snapshot_json(plan.before);
    j["diagnostics"] = finding_list_json(plan.diagnostics);
    ordered_json actions = ordered_json::array();
    for (const auto& a : plan.actions) actions.push_back(plan_action_json(a));
    j["actions"] = std::move(actions);
    return j;
}

// Every member is a value type, so the copy is deep.
OptimizationPlan clone_plan(const OptimizationPlan& plan) { return plan; }

namespace {

// Null becomes an empty optional; any other value must convert to T, or get throws.
template <class T>
std::optional<T> optional_of(const ordered_json& v) {
    if (v.is_null()) return std::nullopt;
    return v.get<T>();
}

// nlohmann throws on a missing key or a wrong type; the callers catch it.
ContextSnapshot snapshot_from_json(const ordered_json& j) {
    // Each disk is stored as a two-element [name, value] array; any other shape throws.
    ContextSnapshot s;
    s.t = j.at("t").get<std::int64_t>();
    s.ram_total = j.at("ram_total").get<std::uint64_t>();
    s.ram_avail = j.at("ram_avail").get<std::uint64_t>();
    s.cpu_avg_10s = optional_of<double>(j.at("cpu_avg_10s"));
    for (const auto& d : j.at("disks")) {
        if (!d.is_array() || d.size() != 2) throw std::invalid_argument("disk");
        s.disks.emplace_back(d[0].get<std::string>(), d[1].get<std::uint64_t>());
    }
    for (const auto& t : j.at("top"))
        s.top.push_back(TopProcess{t.at("pid").get<std::uint32_t>(), t.at("name").get<std::string>(),
                                   t.at("cpu_avg").get<double>(), t.at("mem").get<std::uint64_t>()});
    s.process_count = j.at("process_count").get<std::uint64_t>();
    s.startup_enabled = j.at("startup_enabled").get<std::uint64_t>();
    return s;
}

// An unknown type or category name throws, so the plan is rejected rather than read with a wrong
// kind.
ActionKind kind_from_json(const ordered_json& j) {
    const std::string type = j.at("type").get<std::string>();
    if (type == "clean") {
        const auto c = cleanup::category_from_json_name(j.at("category").get<std::string>());
        if (!c) throw std::invalid_argument("category");
        return CleanKind{*c};
    }
    if (type == "close_process")
        return CloseProcessKind{j.at("pid").get<std::uint32_t>(), j.at("start_time").get<std::uint64_t>(),
                                j.at("name").get<std::string>()};
    if (type == "disable_startup")
        return DisableStartupKind{j.at("entry_id").get<std::string>(), j.at("name").get<std::string>()};
    throw std::invalid_argument("type");
}

// The class words mirror action_class_word; an unrecognised word throws instead of being
// defaulted.
PlanAction action_from_json(const ordered_json& j) {
    PlanAction a;
    a.id = j.at("id").get<std::string>();
    a.kind = kind_from_json(j.at("kind"));
    a.title = j.at("title").get<std::string>();
    a.detail = j.at("detail").get<std::string>();
    const std::string cls = j.at("class").get<std::string>();
    if (cls == "safe_auto")
        a.action_class = ActionClass::SafeAuto;
    else if (cls == "needs_confirmation")
        a.action_class = ActionClass::NeedsConfirmation;
    else if (cls == "advanced")
        a.action_class = ActionClass::Advanced;
    else
        throw std::invalid_argument("class");
    const auto risk = store::risk_from_word(j.at("risk").get<std::string>());
    if (!risk) throw std::invalid_argument("risk");
    a.risk = *risk;
    a.requires_admin = j.at("requires_admin").get<bool>();
    a.reversible = j.at("reversible").get<bool>();
    a.estimated_bytes = optional_of<std::uint64_t>(j.at("estimated_bytes"));
    a.estimated_mem = optional_of<std::uint64_t>(j.at("estimated_mem"));
    a.preselected = j.at("preselected").get<bool>();
    return a;
}

}  // namespace

// A non-object, a bad finding or any thrown exception yields an empty result, so one malformed
// piece rejects the whole plan.
std::optional<OptimizationPlan> optimization_plan_from_json(const ordered_json& j) {
    try {
        if (!j.is_object()) return std::nullopt;
        OptimizationPlan plan;
        plan.id = j.at("id").get<std::string>();
        plan.created_at = j.at("created_at").get<std::int64_t>();
        plan.before = snapshot_from_json(j.at("before"));
        for (const auto& f : j.at("diagnostics")) {
            auto finding = finding_from_json(f);
            if (!finding) return std::nullopt;
            plan.diagnostics.push_back(std::move(*finding));
        }
        for (const auto& a : j.at("actions")) plan.actions.push_back(action_from_json(a));
        return plan;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The slot holds at most one plan, the latest built, and the mutex guards every access to it.
void PlanSlot::replace(OptimizationPlan plan) {
    std::lock_guard lock(mutex_);
    plan_ = std::move(plan);
}

// A copy is returned only when the stored plan has this id, so the caller keeps it after a later
// replace or clear.
std::optional<OptimizationPlan> PlanSlot::copy_if(std::string_view id) const {
    std::lock_guard lock(mutex_);
    if (!plan_ || plan_->id != id) return std::nullopt;
    return clone_plan(*plan_);
}

void PlanSlot::clear() {
    std::lock_guard lock(mutex_);
    plan_.reset();
}

std::optional<std::string> PlanSlot::plan_id() const {
    std::lock_guard lock(mutex_);
    if (!plan_) return std::nullopt;
    return plan_->id;
}

// Moves created_at back by ms so the plan looks older; age(kPlanMaxAgeMs + 1) makes execute_plan
// reject it as expired. False when no plan is stored.
bool PlanSlot::age(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    if (!plan_) return false;
    plan_->created_at -= ms;
    return true;
}

OptimizationPlan build_optimization_plan(monitor::MonitorShared& monitor, const process::Lists& lists,
                                         const OptimizeServices& shared_services) {
    monitor::request_process_details(monitor);

    // The snapshot, the diagnostics and the actions all read the startup
    // entries; they are listed once for the whole plan, since each listing
    // reads every entry's version resource and verifies its signature.
    OptimizeServices services = shared_services;
    // The listing is taken once, and the shared pointer lets every copy of the lambda return
    // copies of that same vector.
    if (shared_services.list_startup_entries) {
        auto entries = std::make_shared<const std::vector<startup::StartupEntry>>(
            shared_services.list_startup_entries());
        services.list_startup_entries = [entries] { return *entries; };
    }

    OptimizationPlan plan;
    plan.before = context_snapshot(monitor, services);
    plan.diagnostics = run_diagnostics(monitor, lists, services);

    PlanInputs in;
    // Without an elevation check the plan treats the process as not elevated, which drops startup
    // entries needing admin.
    in.elevated = services.is_elevated ? services.is_elevated() : false;
    if (services.analyze_cleanup) in.cleanup = services.analyze_cleanup();
    in.processes = monitor::process_list(monitor);
    // List membership is marked on the processes before plan_actions filters on it.
    process::mark_list_membership(in.processes, lists);
    if (services.list_startup_entries) in.startup = services.list_startup_entries();
    plan.actions = plan_actions(in);

    // The id and time are set last, so the plan's age counts from the end of building.
    plan.id = new_id("plan");
    plan.created_at = monitor.clock().wall_ms();
    return plan;
}

OptimizationPlan plan_optimization(monitor::MonitorShared& monitor, const process::Lists& lists,
                                   const OptimizeServices& services, PlanSlot& slot) {
    OptimizationPlan plan = build_optimization_plan(monitor, lists, services);
    // The slot keeps its own copy, separate from the plan returned to the caller.
    slot.replace(clone_plan(plan));
    return plan;
}

}  // namespace aw::optimize
