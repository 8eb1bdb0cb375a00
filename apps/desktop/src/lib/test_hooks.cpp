#include "lib/test_hooks.hpp"

#include "automation/automation.hpp"
#include "automation/automation_tick.hpp"
#include "lib/events.hpp"
#include "lib/shell.hpp"
#include "lib/state.hpp"

namespace aw::app {

namespace {

constexpr std::int64_t kMaxAutomationAdvanceMs = 315'360'000'000;

RouteReply bad(std::string text) { return RouteReply{400, aw::ordered_json(std::move(text))}; }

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
    if (name == "state") {
        aw::ordered_json state = aw::ordered_json::object();
        state["window"] = !app.headless();
        state["visible"] = app.main_window_visible.load();
        state["listeners"] = app.event_listener_count();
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
    return RouteReply{404, aw::ordered_json("hook desconhecido")};
}

ServerOptions test_hook_server_options() {
    ServerOptions options;
    options.extra_prefix = std::string(kTestHookPrefix);
    options.extra = run_test_hook;
    options.print_url_with_window = true;
    return options;
}

}  // namespace aw::app
