// The context snapshot and the optimisation plan: which actions are proposed,
// in what order and with what texts, their JSON form, and the last-plan slot.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "aw/common/json.hpp"
#include "aw/optimize/plan.hpp"
#include "aw/optimize/services.hpp"
#include "optimize_support.hpp"

namespace aw::optimize {
namespace {

using cleanup::CleanupCategory;
using cleanup::CleanupScanEntry;
using process::ProcessClass;
using process::ProcessEntry;
using testing::kGiB;
using testing::kMiB;
using testing::user_process;

// Builds a scan row from the category's own facts, so its label, description, admin, confirmation
// and safe_auto flags are the ones the planner would see for that category. Bytes are files times
// 1 MiB, so 7 files give 7340032 bytes.
CleanupScanEntry scan_entry(CleanupCategory c, std::uint64_t files, bool available = true) {
    const auto& facts = cleanup::category_facts(c);
    CleanupScanEntry e;
    e.category = c;
    e.label = std::string(facts.label);
    e.description = std::string(facts.description);
    e.files = files;
    e.bytes = files * 1048576;
    e.requires_admin = facts.requires_admin;
    e.needs_confirmation = facts.needs_confirmation;
    e.safe_auto = facts.safe_auto;
    e.available = available;
    return e;
}

// A startup row with id "user_run|<name>", a per-user source label and a known publisher. The
// default recommendation is the optional one, so an enabled row from here is a planning candidate
// unless a test changes a field.
startup::StartupEntry startup_entry(std::string name, bool enabled = true,
                                    std::string_view recommendation = startup::kOptionalRecommendation) {
    startup::StartupEntry e;
    e.id = "user_run|" + name;
    e.name = std::move(name);
    e.source_label = "Registro (usuário)";
    e.publisher = "Contoso Ltd.";
    e.enabled = enabled;
    e.recommendation = std::string(recommendation);
    return e;
}

// Reduces a plan to its titles so a whole sequence, order included, compares in one assertion.
std::vector<std::string> titles(const std::vector<PlanAction>& actions) {
    std::vector<std::string> out;
    for (const auto& a : actions) out.push_back(a.title);
    return out;
}

// ---- cleanup actions ----------------------------------------------------------------------

TEST(PlanCleanup, OnlyAvailableCategoriesWithFilesInCategoryOrder) {
    // Of the six rows, WindowsTemp and OwnLogs have no files and CrashDumps is unavailable. Three
    // remain, and they come out in the same relative order as they were given.
    PlanInputs in;
    in.cleanup = {scan_entry(CleanupCategory::UserTemp, 3),          scan_entry(CleanupCategory::WindowsTemp, 0),
                  scan_entry(CleanupCategory::CrashDumps, 5, false), scan_entry(CleanupCategory::WerReports, 2),
                  scan_entry(CleanupCategory::OwnLogs, 0),           scan_entry(CleanupCategory::RecycleBin, 7)};
    const auto actions = plan_actions(in);
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].kind, ActionKind(CleanKind{CleanupCategory::UserTemp}));
    EXPECT_EQ(actions[1].kind, ActionKind(CleanKind{CleanupCategory::WerReports}));
    EXPECT_EQ(actions[2].kind, ActionKind(CleanKind{CleanupCategory::RecycleBin}));
    // Risk comes from the category, not the file count: UserTemp and WerReports plan as Low and
    // RecycleBin as Medium. No cleanup action is reversible or carries a memory estimate.
    EXPECT_EQ(actions[0].risk, store::Risk::Low);
    EXPECT_EQ(actions[1].risk, store::Risk::Low);
    EXPECT_EQ(actions[2].risk, store::Risk::Medium);
    for (const auto& a : actions) {
        EXPECT_FALSE(a.reversible);
        EXPECT_FALSE(a.estimated_mem.has_value());
    }
    // 7 files × 1048576 = 7340032 bytes, the figure scan_entry put in the row, carried over
    // unchanged as the byte estimate.
    EXPECT_EQ(actions[2].estimated_bytes, 7u * 1048576);
}

// One row of the class table: the two flags set on the scan row and the class the planner must
// derive from them.
struct ClassCase {
    const char* label;
    bool safe_auto;
    bool needs_confirmation;
    ActionClass cls;
};
// Lets gtest print a case by its label instead of raw bytes in failure messages.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.label; }

class PlanCleanupClass : public ::testing::TestWithParam<ClassCase> {};

// Only the two flags vary. Preselected must be true exactly when the class is SafeAuto, so a
// cleanup is ticked in advance only when its class is SafeAuto.
TEST_P(PlanCleanupClass, PreselectedExactlyWhenSafeAuto) {
    CleanupScanEntry e = scan_entry(CleanupCategory::UserTemp, 1);
    e.safe_auto = GetParam().safe_auto;
    e.needs_confirmation = GetParam().needs_confirmation;
    PlanInputs in;
    in.cleanup = {e};
    const auto actions = plan_actions(in);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].action_class, GetParam().cls);
    EXPECT_EQ(actions[0].preselected, GetParam().cls == ActionClass::SafeAuto);
}

// SafeAuto needs safe_auto true and needs_confirmation false. Setting the confirmation flag, or
// clearing safe_auto, yields NeedsConfirmation. The last argument names each instance after its
// label.
INSTANTIATE_TEST_SUITE_P(Classes, PlanCleanupClass,
                         ::testing::Values(ClassCase{"safe_no_confirmation", true, false, ActionClass::SafeAuto},
                                           ClassCase{"safe_but_confirmation", true, true,
                                                     ActionClass::NeedsConfirmation},
                                           ClassCase{"not_safe", false, false, ActionClass::NeedsConfirmation}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- process actions ------------------------------------------------------------------------

struct ProcessCase {
    const char* label;
    // Adjusts the base row (user process 42, "app.exe", 300 MiB) before planning. It is the only
    // thing that differs between cases.
    std::function<void(ProcessEntry&)> set;
    // Whether any action is expected; when false the plan must be empty and the remaining fields
    // are ignored.
    bool proposed;
    bool preselected;
    const char* detail;  // checked when proposed
};
void PrintTo(const ProcessCase& c, std::ostream* os) { *os << c.label; }

class PlanProcesses : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(PlanProcesses, CandidatesAreUnprotectedUserProcesses) {
    // Every case starts from a user process observed for 60 s with 300 MiB, which is why the
    // detail texts below quote "300,0 MB" unless set() changes mem.
    ProcessEntry p = user_process(42, "app.exe");
    p.mem = 300 * kMiB;
    GetParam().set(p);
    PlanInputs in;
    in.processes = {p};
    const auto actions = plan_actions(in);
    if (!GetParam().proposed) {
        EXPECT_TRUE(actions.empty());
        return;
    }
    ASSERT_EQ(actions.size(), 1u);
    const PlanAction& a = actions[0];
    // The kind carries pid, start_time and name together, and the equality check compares all
    // three.
    EXPECT_EQ(a.kind, ActionKind(CloseProcessKind{42, p.start_time, "app.exe"}));
    EXPECT_EQ(a.title, "Fechar app.exe");
    EXPECT_EQ(a.detail, GetParam().detail);
    EXPECT_EQ(a.preselected, GetParam().preselected);
    // Whatever the reason for proposing it, a close is NeedsConfirmation, Medium risk, not
    // reversible and needs no admin. Only preselection and the detail text vary.
    EXPECT_EQ(a.action_class, ActionClass::NeedsConfirmation);
    EXPECT_EQ(a.risk, store::Risk::Medium);
    EXPECT_FALSE(a.requires_admin);
    EXPECT_FALSE(a.reversible);
    // The memory estimate is the process's own mem. A close action never carries a byte estimate.
    EXPECT_EQ(a.estimated_mem, p.mem);
    EXPECT_FALSE(a.estimated_bytes.has_value());
}

// The optimise list proposes and preselects, adding a warning when there is no window. A closed
// window proposes without preselection once CPU reaches 2.0% or memory reaches 200 MiB (209715200
// bytes), so 1.9% with one byte less is dropped. A heavy, unlisted process with an open window is
// left alone. Service and Own processes, user_protected and any protected_reason are excluded even
// when listed.
INSTANTIATE_TEST_SUITE_P(
    Candidates, PlanProcesses,
    ::testing::Values(
        ProcessCase{"optimize_list_with_window",
                    [](ProcessEntry& p) {
                        p.in_optimize_list = true;
                        p.has_window = true;
                    },
                    true, true, "Está na sua lista de otimização. Usa 300,0 MB de RAM."},
        ProcessCase{"optimize_list_without_window", [](ProcessEntry& p) { p.in_optimize_list = true; }, true, true,
                    "Está na sua lista de otimização. Usa 300,0 MB de RAM. Sem janela: será ignorado se não aceitar "
                    "o fechamento gracioso."},
        ProcessCase{"optimize_and_protected_lists",
                    [](ProcessEntry& p) {
                        p.in_optimize_list = true;
                        p.user_protected = true;
                    },
                    false, false, ""},
        ProcessCase{"closed_window_200_mib",
                    [](ProcessEntry& p) {
                        p.window_closed = true;
                        p.cpu_avg = 0.5;
                        p.mem = 209715200;
                    },
                    true, false, "Continua ativo após a janela ser fechada (CPU 0.5%, RAM 200,0 MB)."},
        ProcessCase{"closed_window_just_under",
                    [](ProcessEntry& p) {
                        p.window_closed = true;
                        p.cpu_avg = 1.9;
                        p.mem = 209715199;
                    },
                    false, false, ""},
        ProcessCase{"closed_window_cpu_2",
                    [](ProcessEntry& p) {
                        p.window_closed = true;
                        p.cpu_avg = 2.0;
                        p.mem = 1 * kMiB;
                    },
                    true, false, "Continua ativo após a janela ser fechada (CPU 2.0%, RAM 1,0 MB)."},
        ProcessCase{"open_window_heavy_not_listed",
                    [](ProcessEntry& p) {
                        p.has_window = true;
                        p.mem = 8 * kGiB;
                        p.cpu_avg = 90.0;
                    },
                    false, false, ""},
        ProcessCase{"service_in_optimize_list",
                    [](ProcessEntry& p) {
                        p.category = ProcessClass::Service;
                        p.in_optimize_list = true;
                        p.window_closed = true;
                    },
                    false, false, ""},
        ProcessCase{"own_in_optimize_list",
                    [](ProcessEntry& p) {
                        p.category = ProcessClass::Own;
                        p.in_optimize_list = true;
                    },
                    false, false, ""},
        ProcessCase{"user_with_protection_reason",
                    [](ProcessEntry& p) {
                        p.protected_reason = "Protegido";
                        p.in_optimize_list = true;
                    },
                    false, false, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- startup actions ----------------------------------------------------------------------------

TEST(PlanStartup, OnlyEnabledOptionalEntriesThatCanBeChangedNow) {
    PlanInputs in;
    // The four rows cover each reason to skip: a Keep recommendation, a disabled entry, and an
    // admin-only entry while not elevated. Only the entry without a publisher survives, which also
    // shows that a missing publisher does not exclude it.
    startup::StartupEntry machine_wide = startup_entry("Updater");
    machine_wide.id = "machine_run|Updater";
    machine_wide.requires_admin = true;
    startup::StartupEntry anonymous = startup_entry("Helper");
    anonymous.publisher = std::nullopt;
    in.startup = {startup_entry("Keep", true, startup::kKeepRecommendation), startup_entry("Off", false), machine_wide,
                  anonymous};

    auto actions = plan_actions(in);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, ActionKind(DisableStartupKind{"user_run|Helper", "Helper"}));
    EXPECT_EQ(actions[0].title, "Não iniciar Helper com o Windows");
    // A missing publisher reads as the unknown-manufacturer text, followed by the entry's source
    // label and the reversibility note.
    EXPECT_EQ(actions[0].detail,
              "Fabricante desconhecido · Registro (usuário). Reversível no Histórico ou em Inicialização.");
    EXPECT_EQ(actions[0].action_class, ActionClass::NeedsConfirmation);
    EXPECT_FALSE(actions[0].preselected);
    // Disabling a startup entry is reversible and Low risk, yet it still needs confirmation and is
    // not preselected.
    EXPECT_TRUE(actions[0].reversible);
    EXPECT_EQ(actions[0].risk, store::Risk::Low);

    // Once elevated, the admin-only entry is planned too, carrying requires_admin. It comes ahead
    // of the other entry, matching the order of the input rows.
    in.elevated = true;
    actions = plan_actions(in);
    EXPECT_EQ(titles(actions),
              (std::vector<std::string>{"Não iniciar Updater com o Windows", "Não iniciar Helper com o Windows"}));
    EXPECT_TRUE(actions[0].requires_admin);
    EXPECT_EQ(actions[0].detail, "Contoso Ltd. · Registro (usuário). Reversível no Histórico ou em Inicialização.");
}

TEST(PlanStartup, RecommendationMustBeginWithTheWordOptional) {
    // The match is case-sensitive and anchored at the first character: lower-case "opcional" and a
    // leading space both fail, while the bare word alone passes.
    PlanInputs in;
    in.startup = {startup_entry("A", true, "opcional — minúsculas"), startup_entry("B", true, "Opcional"),
                  startup_entry("C", true, " Opcional")};
    EXPECT_EQ(titles(plan_actions(in)), (std::vector<std::string>{"Não iniciar B com o Windows"}));
}

// ---- order, ids and JSON ---------------------------------------------------------------------------

TEST(PlanOrder, CleanThenCloseThenStartupWithIdsInPlanOrder) {
    // One candidate of each kind, plus two cleanup rows. The plan puts every cleanup action first,
    // then the process closes, then the startup changes.
    PlanInputs in;
    ProcessEntry p = user_process(9, "spotify.exe");
    p.in_optimize_list = true;
    p.has_window = true;
    in.processes = {p};
    in.startup = {startup_entry("Discord")};
    in.cleanup = {scan_entry(CleanupCategory::UserTemp, 1), scan_entry(CleanupCategory::CrashDumps, 1)};
    const auto actions = plan_actions(in);
    EXPECT_EQ(titles(actions), (std::vector<std::string>{
                                   "Limpar: " + std::string(cleanup::category_facts(CleanupCategory::UserTemp).label),
                                   "Limpar: " + std::string(cleanup::category_facts(CleanupCategory::CrashDumps).label),
                                   "Fechar spotify.exe", "Não iniciar Discord com o Windows"}));
    // "act-<ms>-<counter>": the counters follow the plan order.
    std::uint64_t last = 0;
    for (const auto& a : actions) {
        ASSERT_TRUE(a.id.starts_with("act-")) << a.id;
        // The counter is the text after the last '-', so "act-1700000000000-7" gives 7. A
        // non-numeric tail would make stoull throw and fail the test.
        const std::uint64_t counter = std::stoull(a.id.substr(a.id.rfind('-') + 1));
        // The first action has no predecessor. Each later counter must be strictly greater than
        // the one before it.
        if (&a != &actions.front()) {
            EXPECT_GT(counter, last);
        }
        last = counter;
    }
}

TEST(PlanJson, ActionsOfEachKindInTheirDeclaredForm) {
    // The expected text fixes key order and spelling. The kind is an object tagged by "type", the
    // category uses its snake_case name, and an unset estimate is written as null rather than left
    // out.
    PlanAction clean;
    clean.id = "act-1-1";
    clean.kind = CleanKind{CleanupCategory::RecycleBin};
    clean.title = "Limpar: Lixeira";
    clean.detail = "Itens — 2 arquivos, 1,0 KB.";
    clean.action_class = ActionClass::NeedsConfirmation;
    clean.risk = store::Risk::Medium;
    clean.estimated_bytes = 1024;
    EXPECT_EQ(
        to_compact(plan_action_json(clean)),
        R"j({"id":"act-1-1","kind":{"type":"clean","category":"recycle_bin"},"title":"Limpar: Lixeira","detail":"Itens — 2 arquivos, 1,0 KB.","class":"needs_confirmation","risk":"medium","requires_admin":false,"reversible":false,"estimated_bytes":1024,"estimated_mem":null,"preselected":false})j");

    // action_class is never set on this action, so the needs_confirmation in the expected text is
    // the default value.
    PlanAction close;
    close.id = "act-1-2";
    close.kind = CloseProcessKind{4321, 1700000123, "spotify.exe"};
    close.title = "Fechar spotify.exe";
    close.detail = "d";
    close.risk = store::Risk::Medium;
    close.estimated_mem = 5;
    close.preselected = true;
    EXPECT_EQ(
        to_compact(plan_action_json(close)),
        R"j({"id":"act-1-2","kind":{"type":"close_process","pid":4321,"start_time":1700000123,"name":"spotify.exe"},"title":"Fechar spotify.exe","detail":"d","class":"needs_confirmation","risk":"medium","requires_admin":false,"reversible":false,"estimated_bytes":null,"estimated_mem":5,"preselected":true})j");

    PlanAction disable;
    disable.id = "act-1-3";
    disable.kind = DisableStartupKind{"user_run|Discord", "Discord"};
    disable.title = "t";
    disable.detail = "d";
    disable.action_class = ActionClass::SafeAuto;
    disable.reversible = true;
    // The kind alone serialises as an object tagged "disable_startup". For the whole action only
    // the class pair is looked up, so the rest of its text is not pinned here.
    EXPECT_EQ(to_compact(action_kind_json(disable.kind)),
              R"j({"type":"disable_startup","entry_id":"user_run|Discord","name":"Discord"})j");
    EXPECT_NE(to_compact(plan_action_json(disable)).find(R"j("class":"safe_auto")j"), std::string::npos);
}

TEST(PlanJson, PlanAndSnapshotInTheirDeclaredForm) {
    // A plan with no diagnostics and no actions still writes both as empty arrays. Disks become
    // [mount, free] pairs, and cpu_avg_10s is null while unset.
    OptimizationPlan plan;
    plan.id = "plan-5-6";
    plan.created_at = 1700000000000;
    plan.before.t = 1700000000000;
    plan.before.ram_total = 17179869184;
    plan.before.ram_avail = 8589934592;
    plan.before.disks = {{"C:\\", 1000}, {"D:\\", 2000}};
    plan.before.top = {TopProcess{7, "Ardentwave (ardentwave.exe)", 1.5, 80}};
    plan.before.process_count = 1;
    plan.before.startup_enabled = 3;
    EXPECT_EQ(
        to_compact(optimization_plan_json(plan)),
        R"j({"id":"plan-5-6","created_at":1700000000000,"before":{"t":1700000000000,"ram_total":17179869184,"ram_avail":8589934592,"cpu_avg_10s":null,"disks":[["C:\\",1000],["D:\\",2000]],"top":[{"pid":7,"name":"Ardentwave (ardentwave.exe)","cpu_avg":1.5,"mem":80}],"process_count":1,"startup_enabled":3},"diagnostics":[],"actions":[]})j");
    // Once set, the average is written as a plain number, and 12.25 appears exactly.
    plan.before.cpu_avg_10s = 12.25;
    EXPECT_NE(to_compact(context_snapshot_json(plan.before)).find(R"j("cpu_avg_10s":12.25,)j"), std::string::npos);
}

// ---- snapshot and planner over a monitor ----------------------------------------------------------

class PlanOverMonitor : public ::testing::Test {
protected:
    // The program's own process and a.exe tie at 3% CPU; b.exe leads at 9% and lingers with 400
    // MiB after its window closed. Ten samples at 20% CPU and 6 GiB free are followed by a newest
    // one at 40% and 7 GiB.
    void SetUp() override {
        ProcessEntry own = user_process(4242, "ardentwave.exe");
        own.category = ProcessClass::Own;
        own.cpu_avg = 3.0;
        own.mem = 80 * kMiB;
        ProcessEntry a = user_process(10, "a.exe");
        a.cpu_avg = 3.0;  // ties with own: list order kept
        ProcessEntry b = user_process(11, "b.exe");
        b.cpu_avg = 9.0;
        b.window_closed = true;
        b.mem = 400 * kMiB;
        m.set_processes({own, a, b});
        m.add_volume("C:\\", 500 * kGiB, 100 * kGiB);
        // The last argument marks E: as removable, which keeps it out of the snapshot's disk list.
        m.add_volume("E:\\", 64 * kGiB, 1 * kGiB, true);
        monitor::MetricSample s;
        s.ram_avail = 6 * kGiB;
        s.cpu = 20.0;
        // push_samples stamps its newest sample at the clock's now. These ten span now−9000 ms to
        // now, and the single later push also lands at now.
        m.push_samples(10, s);
        s.cpu = 40.0;
        s.ram_avail = 7 * kGiB;
        m.push_samples(1, s);  // newest

        // Two startup entries with only one enabled, so startup_enabled counts 1. Not elevated, so
        // admin-only entries would not be planned.
        services.list_startup_entries = [] {
            return std::vector<startup::StartupEntry>{startup_entry("Discord"), startup_entry("Off", false)};
        };
        services.analyze_cleanup = [] {
            return std::vector<CleanupScanEntry>{scan_entry(CleanupCategory::UserTemp, 4)};
        };
        services.is_elevated = [] { return false; };
    }

    // The 16 GiB the snapshot must report as ram_total.
    testing::TestMonitor m{16 * kGiB};
    OptimizeServices services;
};

TEST_F(PlanOverMonitor, SnapshotReadsTheMonitorAndNamesTheProgramItself) {
    const ContextSnapshot s = context_snapshot(*m.shared, services);
    EXPECT_EQ(s.t, m.clock->wall);
    EXPECT_EQ(s.ram_total, 16 * kGiB);
    // ram_avail comes from the newest sample alone (7 GiB), not from an average over the window.
    EXPECT_EQ(s.ram_avail, 7 * kGiB);
    ASSERT_TRUE(s.cpu_avg_10s.has_value());
    // The last ten seconds hold eleven samples (both ends included): ten at 20, one at 40.
    EXPECT_NEAR(*s.cpu_avg_10s, (10 * 20.0 + 40.0) / 11.0, 1e-9);
    // Only the non-removable C: volume remains, paired with its free space of 100 GiB.
    ASSERT_EQ(s.disks.size(), 1u);
    EXPECT_EQ(s.disks[0], (std::pair<std::string, std::uint64_t>{"C:\\", 100 * kGiB}));
    // Ordered by cpu_avg descending: b.exe at 9 first, then the two rows at 3 in list order. The
    // program's own row is shown under a display name that wraps its executable name.
    ASSERT_EQ(s.top.size(), 3u);
    EXPECT_EQ(s.top[0].name, "b.exe");
    EXPECT_EQ(s.top[1].name, "Ardentwave (ardentwave.exe)");
    EXPECT_EQ(s.top[2].name, "a.exe");
    EXPECT_EQ(s.process_count, 3u);
    // One of the two listed startup entries is enabled.
    EXPECT_EQ(s.startup_enabled, 1u);
}

TEST_F(PlanOverMonitor, SnapshotBeforeTheFirstSampleHasNoCpuAndNoMemory) {
    // A monitor with nothing published, and default services. With no samples there is no CPU
    // average and 0 free RAM, and with no process list the top is empty. The default services give
    // 0 enabled startup entries.
    testing::TestMonitor fresh{8 * kGiB};
    const ContextSnapshot s = context_snapshot(*fresh.shared, OptimizeServices{});
    EXPECT_FALSE(s.cpu_avg_10s.has_value());
    EXPECT_EQ(s.ram_avail, 0u);
    EXPECT_TRUE(s.top.empty());
    EXPECT_EQ(s.startup_enabled, 0u);
    // The missing average is written as an explicit null rather than dropped.
    EXPECT_NE(to_compact(context_snapshot_json(s)).find(R"j("cpu_avg_10s":null)j"), std::string::npos);
}

TEST_F(PlanOverMonitor, TopHoldsAtMostFive) {
    // Eight processes with CPU 0 through 7. The top keeps only the five busiest, p7 down to p3,
    // while process_count still counts all eight.
    std::vector<ProcessEntry> rows;
    for (std::uint32_t i = 0; i < 8; ++i) {
        ProcessEntry p = user_process(100 + i, std::string("p").append(std::to_string(i)));
        p.cpu_avg = static_cast<double>(i);
        rows.push_back(p);
    }
    m.set_processes(rows);
    const ContextSnapshot s = context_snapshot(*m.shared, services);
    ASSERT_EQ(s.top.size(), 5u);
    EXPECT_EQ(s.top.front().name, "p7");
    EXPECT_EQ(s.top.back().name, "p3");
    EXPECT_EQ(s.process_count, 8u);
}

TEST_F(PlanOverMonitor, PlannerKeepsACopyOfThePlanInTheSlot) {
    PlanSlot slot;
    process::Lists lists;
    // Only a.exe is listed, so it is proposed and preselected. b.exe is proposed for its closed
    // window without preselection, and the program's own process is not proposed.
    lists.optimize_names = {"a.exe"};
    OptimizationPlan plan = plan_optimization(*m.shared, lists, services, slot);

    EXPECT_TRUE(plan.id.starts_with("plan-"));
    EXPECT_EQ(plan.created_at, m.clock->wall);
    // The plan's before snapshot equals a fresh snapshot, since nothing in the monitor changes
    // between the two reads.
    EXPECT_EQ(plan.before, context_snapshot(*m.shared, services));
    EXPECT_EQ(
        titles(plan.actions),
        (std::vector<std::string>{"Limpar: " + std::string(cleanup::category_facts(CleanupCategory::UserTemp).label),
                                  "Fechar a.exe", "Fechar b.exe", "Não iniciar Discord com o Windows"}));
    EXPECT_TRUE(plan.actions[1].preselected);   // optimise list
    EXPECT_FALSE(plan.actions[2].preselected);  // closed window
    // b.exe lingers after its window closed: the plan's diagnostics say so too.
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    // The diagnostic names its rule and the pid; 11 is b.exe.
    EXPECT_EQ(plan.diagnostics[0].rule, "lingering");
    EXPECT_EQ(plan.diagnostics[0].pid, 11u);

    // The slot holds an equal, independent copy.
    EXPECT_EQ(slot.plan_id(), plan.id);
    // copy_if returns a copy only when the id matches. Clearing the plan's actions afterwards must
    // leave the slot's four actions intact.
    auto copy = slot.copy_if(plan.id);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(*copy, plan);
    plan.actions.clear();
    EXPECT_EQ(slot.copy_if(plan.id)->actions.size(), 4u);
}

TEST_F(PlanOverMonitor, PlanReadsBackFromItsJsonForm) {
    PlanSlot slot;
    process::Lists lists;
    lists.optimize_names = {"a.exe"};
    const OptimizationPlan plan = plan_optimization(*m.shared, lists, services, slot);
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    ASSERT_EQ(plan.actions.size(), 4u);  // every kind, both optional figures
    EXPECT_EQ(optimization_plan_from_json(optimization_plan_json(plan)), plan);

    // Each corruption starts from a fresh JSON form: an unknown kind type, a missing snapshot
    // field, an unknown severity, and a top-level array. Each makes parsing return no value rather
    // than a partial plan.
    ordered_json broken = optimization_plan_json(plan);
    broken["actions"][1]["kind"]["type"] = "format_disk";
    EXPECT_FALSE(optimization_plan_from_json(broken).has_value());
    broken = optimization_plan_json(plan);
    broken["before"].erase("ram_avail");
    EXPECT_FALSE(optimization_plan_from_json(broken).has_value());
    broken = optimization_plan_json(plan);
    broken["diagnostics"][0]["severity"] = "fatal";
    EXPECT_FALSE(optimization_plan_from_json(broken).has_value());
    EXPECT_FALSE(optimization_plan_from_json(ordered_json::array()).has_value());
}

TEST_F(PlanOverMonitor, SecondPlanReplacesTheFirst) {
    PlanSlot slot;
    // Both plans read the same monitor, yet their ids differ. The slot keeps only the latest, so
    // the first id no longer finds anything.
    const OptimizationPlan first = plan_optimization(*m.shared, {}, services, slot);
    const OptimizationPlan second = plan_optimization(*m.shared, {}, services, slot);
    EXPECT_NE(first.id, second.id);
    EXPECT_FALSE(slot.copy_if(first.id).has_value());
    EXPECT_TRUE(slot.copy_if(second.id).has_value());
}

TEST(PlanSlotTest, EmptySlotAndAgeing) {
    // An empty slot has no id and matches nothing, not even an empty id. age reports false because
    // there is no plan to shift.
    PlanSlot slot;
    EXPECT_FALSE(slot.plan_id().has_value());
    EXPECT_FALSE(slot.copy_if("").has_value());
    EXPECT_FALSE(slot.age(1000));

    OptimizationPlan plan;
    plan.id = "plan-1-1";
    plan.created_at = 5000000;
    slot.replace(plan);
    EXPECT_FALSE(slot.copy_if("plan-1-").has_value());  // whole id, byte for byte
    // Matching is case-sensitive as well as whole.
    EXPECT_FALSE(slot.copy_if("PLAN-1-1").has_value());
    // age shifts created_at back by the given milliseconds and reports true: 5000000 − 900001 =
    // 4099999.
    EXPECT_TRUE(slot.age(900001));
    EXPECT_EQ(slot.copy_if("plan-1-1")->created_at, 5000000 - 900001);
    slot.clear();
    EXPECT_FALSE(slot.plan_id().has_value());
}

TEST_F(PlanOverMonitor, APlanListsTheStartupEntriesOnceForAllItsParts) {
    // Each listing reads every entry's version resource and signature; the
    // snapshot, the diagnostics and the actions share one.
    auto listings = std::make_shared<int>(0);
    // The counter lives behind a shared_ptr, so every copy of this lambda (stored in
    // std::function, or copied with services) increments the same int.
    services.list_startup_entries = [listings] {
        ++*listings;
        return std::vector<startup::StartupEntry>{startup_entry("Discord"), startup_entry("Off", false)};
    };
    PlanSlot slot;
    const OptimizationPlan plan = plan_optimization(*m.shared, {}, services, slot);
    // One listing serves both the snapshot's enabled count and the startup action.
    EXPECT_EQ(*listings, 1);
    EXPECT_EQ(plan.before.startup_enabled, 1u);
    EXPECT_EQ(titles(plan.actions).back(), "Não iniciar Discord com o Windows");
}

}  // namespace
}  // namespace aw::optimize
