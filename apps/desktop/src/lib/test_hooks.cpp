#include "lib/test_hooks.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>

#include "lib/automation_services.hpp"
#include "automation/automation_tick.hpp"
#include "aw/store/snapshot_store.hpp"
#include "aw/win/processes.hpp"
#include "aw/win/sim/machine.hpp"
#include "aw/win/win_error.hpp"
#include "lib/events.hpp"
#include "lib/shell.hpp"
#include "lib/state.hpp"

namespace aw::app {

namespace {

constexpr std::int64_t kMaxAutomationAdvanceMs = 315'360'000'000;

RouteReply bad(std::string text) { return RouteReply{400, aw::ordered_json(std::move(text))}; }

// What the file-open dialog answers next, oldest first: the test stands for
// the person picking a file (or cancelling) in the system's dialog.
std::mutex dialog_mutex;
std::deque<aw::json> dialog_answers;

bool is_dialog_answer(const aw::json& v) {
    if (v.is_null() || v.is_string()) return true;
    if (!v.is_array()) return false;
    for (const aw::json& p : v)
        if (!p.is_string()) return false;
    return true;
}

// Whether the quit waits for the changes under way (its step "quit:waiting").
std::mutex quit_mutex;
std::condition_variable quit_cv;
bool quit_waits = false;

// ARDENTWAVE_TEST_PAUSE=<category>:<step> (for example "startup:changed" or
// "cleanup:deleted") holds the first change that reaches that point: the file
// `paused` in the data folder says so, and the change goes on once the quit
// waits for it, as a slow step would be waited for (or after a minute). A
// test ends the process there.
void pause_at(AppState& state, std::string_view point) {
    static const char* const wanted = std::getenv("ARDENTWAVE_TEST_PAUSE");
    static std::atomic<bool> held{false};
    if (point == kQuitWaitsStep) {
        {
            std::lock_guard lock(quit_mutex);
            quit_waits = true;
        }
        quit_cv.notify_all();
        return;
    }
    if (wanted == nullptr || point != wanted || held.exchange(true)) return;
    {
        const auto partial = state.data_dir / "paused.part";
        std::ofstream(partial) << point;
        std::error_code ec;
        std::filesystem::rename(partial, state.data_dir / "paused", ec);
    }
    std::unique_lock lock(quit_mutex);
    quit_cv.wait_for(lock, std::chrono::minutes(1), [] { return quit_waits; });
}

}  // namespace

RouteReply run_test_hook(AppShell& app, std::string_view name, const aw::json& body) {
    if (name == "tray") {
        const auto item = body.find("item");
        if (item == body.end() || !item->is_string()) return bad("item: texto esperado");
        // As a click would: on the main thread, after this answer.
        app.post([&app, id = item->get<std::string>()] { on_tray_menu(app, id); });
        return {};
    }
    if (name == "window") {
        const auto visible = body.find("visible");
        if (visible == body.end() || !visible->is_boolean()) return bad("visible: booleano esperado");
        app.post([&app, show = visible->get<bool>()] {
            if (show) show_main_window(app);
            // The close button where there is a window; only the flag without one.
            else if (!app.native().close_main_window()) app.main_window_visible.store(false);
        });
        return {};
    }
    if (name == "dialog") {
        const auto answer = body.find("answer");
        if (answer == body.end() || !is_dialog_answer(*answer)) return bad("answer: texto, lista de textos ou null esperado");
        std::lock_guard lock(dialog_mutex);
        dialog_answers.push_back(*answer);
        return {};
    }
    if (name == "state") {
        aw::ordered_json state = aw::ordered_json::object();
        state["window"] = !app.headless();
        state["visible"] = app.main_window_visible.load();
        state["listeners"] = app.event_listener_count();
        // The time of the monitor's latest sample, which tests set against
        // the moment the window was hidden.
        state["sample_t"] = nullptr;
        const auto st = app.state();
        if (st && st->monitor)
            if (const auto sample = monitor::latest_sample(*st->monitor)) state["sample_t"] = sample->t;
        // Whether the quit has begun (every change is refused from then on),
        // and how many of the program's statements have met another
        // program's lock on the database and waited for it: a test lets go
        // of the lock it holds once the program is seen waiting.
        state["quitting"] = app.quitting();
        state["lock_waits"] = st && st->store ? st->store->lock_waits() : 0;
        return RouteReply{200, std::move(state)};
    }
    if (name == "notify") {
        const auto title = body.find("title");
        const auto text = body.find("body");
        if (title == body.end() || !title->is_string() || text == body.end() || !text->is_string())
            return bad("title, body: textos esperados");
        emit_notification(app, title->get<std::string>(), text->get<std::string>());
        return {};
    }
    if (name == "age_plan") {
        const auto ms = body.find("ms");
        if (ms == body.end() || !ms->is_number_integer()) return bad("ms: inteiro esperado");
        auto state = app.state();
        if (!state) return RouteReply{409, aw::ordered_json("estado ainda não registrado")};
        auto plan = state->last_plan.lock();
        if (!*plan) return RouteReply{404, aw::ordered_json("nenhum plano")};
        (*plan)->created_at -= ms->get<std::int64_t>();
        return RouteReply{200, aw::ordered_json((*plan)->created_at)};
    }
    if (name == "automation_tick") {
        const auto ms = body.find("ms");
        // Up to about ten years at once: the clock's offset never overflows.
        if (ms == body.end() || !ms->is_number_integer() || ms->get<std::int64_t>() < 0 ||
            ms->get<std::int64_t>() > kMaxAutomationAdvanceMs)
            return bad("ms: inteiro de 0 a 315360000000 esperado");
        auto state = app.state();
        if (!state || !state->automation_runner) return RouteReply{409, aw::ordered_json("automação ainda não iniciada")};
        return RouteReply{200, aw::ordered_json(state->automation_runner->advance_and_tick(ms->get<std::int64_t>()))};
    }
    if (name == "end_process") {
        // A program on the simulated machine ends (a game closed by its
        // player), as TerminateProcess would end it.
        const auto pid = body.find("pid");
        if (pid == body.end() || !pid->is_number_unsigned() || pid->get<std::uint64_t>() > 0xFFFFFFFFULL)
            return bad("pid: inteiro esperado");
        auto state = app.state();
        if (!state || !state->platform.processes) return RouteReply{409, aw::ordered_json("estado ainda não registrado")};
        auto handle = state->platform.processes->open(pid->get<std::uint32_t>(), win::access::terminate);
        if (!handle) return RouteReply{404, aw::ordered_json(win::os_error_text(handle.error()))};
        if (auto ended = (*handle)->terminate(0); !ended)
            return RouteReply{500, aw::ordered_json(win::os_error_text(ended.error()))};
        return {};
    }
    if (name == "shell_log") {
        // What the simulated machine's shell was asked to start (Explorer
        // showing a report, a settings page), oldest first.
        auto state = app.state();
        if (!state) return RouteReply{409, aw::ordered_json("estado ainda não registrado")};
        auto root = win::sim::resolve_machine_root(state->data_dir);
        if (!root) return RouteReply{500, aw::ordered_json(root.error().display())};
        auto machine = win::sim::Machine::open(*root);
        if (!machine) return RouteReply{500, aw::ordered_json(machine.error().display())};
        const aw::json doc = (*machine)->load("shell");
        const auto log = doc.find("log");
        return RouteReply{200, aw::ordered_json(log != doc.end() && log->is_array() ? *log : aw::json::array())};
    }
    return RouteReply{404, aw::ordered_json("hook desconhecido")};
}

ServerOptions test_hook_server_options() {
    ServerOptions options;
    options.extra_prefix = std::string(kTestHookPrefix);
    options.extra = run_test_hook;
    options.print_url_with_window = true;
    options.pause_point = pause_at;
    options.queued_dialog_answer = []() -> std::optional<aw::json> {
        std::lock_guard lock(dialog_mutex);
        if (dialog_answers.empty()) return std::nullopt;
        aw::json next = std::move(dialog_answers.front());
        dialog_answers.pop_front();
        return next;
    };
    return options;
}

}  // namespace aw::app
