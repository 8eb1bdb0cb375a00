/*
 * Answers the page's shell calls. answer_shell_call refuses any name but kOpenDialogCall with 403.
 * It then checks the arguments through read_open_dialog_args and uses a queued test answer if one
 * exists. Otherwise it posts the native dialog to the main thread and shapes the answer with
 * page_path and open_dialog_answer. A failed check replies 400 with a JSON string naming the
 * problem, and each path through the code replies once, except when the shell is gone before the
 * job runs or the dialog never answers.
 */
#include "lib/shell_calls.hpp"

#include <memory>
#include <utility>

#include "aw/common/log.hpp"
#include <fmt/format.h>
#include "aw/common/json_read.hpp"
#include "lib/dialog_paths.hpp"
#include "lib/shell.hpp"
#include "lib/state.hpp"

namespace aw::app {

namespace {

constexpr std::string_view kLogTarget = "ardentwave_lib";

// For example key "title" and why "x" give "options.title: x".
std::string key_text(std::string_view key, std::string_view why) { return fmt::format("options.{}: {}", key, why); }

// Compact dump; the replace handler turns invalid UTF-8 into replacement characters instead of
// throwing.
std::string json_text(const aw::json& v) { return v.dump(-1, ' ', false, aw::json::error_handler_t::replace); }

// The text is encoded as a JSON string, so the reply body is always valid JSON with quotes around
// the message.
ShellReply failure(unsigned status, std::string_view text) { return ShellReply{status, json_text(aw::json(text))}; }


std::string page_path(const MachinePathOf& machine_path_of, const std::filesystem::path& chosen) {
    // The mapped machine path is preferred; without one, the path's UTF-8 bytes are copied into a
    // plain string.
    if (auto windows = machine_path_of(chosen)) return *windows;
    const std::u8string text = chosen.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

// Any colon counts, so "plugin:dialog|open" and "core:window|close" are both shell calls.
bool is_shell_call(std::string_view name) { return name.find(':') != std::string_view::npos; }

ReadResult<native::FileDialogOptions> read_open_dialog_args(const aw::json& args) {
    native::FileDialogOptions out;
    if (!args.is_object()) return std::unexpected(std::string("argumentos: objeto esperado"));
    const auto it = args.find("options");
    // Missing or null "options" gives default options: one file, no directory, no title, no
    // filters.
    if (it == args.end() || it->is_null()) return out;
    const aw::json& o = *it;
    if (!o.is_object()) return std::unexpected(std::string("options: objeto esperado"));
    // Null values are skipped; the ternary writes the field whose name matches the key.
    for (const char* key : {"multiple", "directory"}) {
        const auto v = o.find(key);
        if (v == o.end() || v->is_null()) continue;
        auto b = read_bool(*v);
        if (!b) return std::unexpected(key_text(key, b.error()));
        (std::string_view(key) == "multiple" ? out.multiple : out.directory) = *b;
    }
    if (const auto v = o.find("title"); v != o.end() && !v->is_null()) {
        auto t = read_string(*v);
        if (!t) return std::unexpected(key_text("title", t.error()));
        out.title = std::move(*t);
    }
    // Each filter needs an object with a string "name" and a string list "extensions". A missing
    // key yields "falta" under that key, and the first bad filter ends the read.
    if (const auto v = o.find("filters"); v != o.end() && !v->is_null()) {
        if (!v->is_array()) return std::unexpected(key_text("filters", "lista esperada"));
        for (const aw::json& f : *v) {
            if (!f.is_object()) return std::unexpected(key_text("filters", "objetos esperados"));
            native::FileDialogFilter filter;
            const auto name = f.find("name");
            auto n = name == f.end() ? ReadResult<std::string>(std::unexpected(std::string("falta"))) : read_string(*name);
            if (!n) return std::unexpected(key_text("filters.name", n.error()));
            const auto exts = f.find("extensions");
            auto e = exts == f.end() ? ReadResult<std::vector<std::string>>(std::unexpected(std::string("falta")))
                                     : read_string_list(*exts);
            if (!e) return std::unexpected(key_text("filters.extensions", e.error()));
            filter.name = std::move(*n);
            filter.extensions = std::move(*e);
            out.filters.push_back(std::move(filter));
        }
    }
    return out;
}

aw::ordered_json open_dialog_answer(const std::optional<std::vector<std::string>>& paths, bool multiple) {
    // A cancelled dialog and an empty selection both give null.
    if (!paths || paths->empty()) return nullptr;
    if (multiple) return aw::ordered_json(*paths);
    // With `multiple` false only the first path is returned; ["a", "b"] gives "a".
    return aw::ordered_json(paths->front());
}

void answer_shell_call(AppShell& app, std::string_view name, const Payload& args, const QueuedDialogAnswer& queued,
                       ShellReplyFn reply) {
    if (name != kOpenDialogCall) {
        log::warn(kLogTarget, "chamada do shell recusada", {{"call", name}});
        reply(failure(403, fmt::format("não permitido: {}", name)));
        return;
    }
    // Only a JSON payload is accepted; any other Payload alternative gets 400.
    const aw::json* body = std::get_if<aw::json>(&args);
    if (body == nullptr) {
        reply(failure(400, "argumentos: JSON esperado"));
        return;
    }
    auto options = read_open_dialog_args(*body);
    if (!options) {
        reply(failure(400, options.error()));
        return;
    }
    // The queued answer is tried only after the arguments pass. An empty optional falls through to
    // the real dialog.
    if (queued) {
        if (auto answer = queued()) {
            reply(ShellReply{200, json_text(*answer)});
            return;
        }
    }
    if (app.headless()) {
        reply(failure(400, native::kNoDialogWindow));
        return;
    }
    // When the machine has a drive folder, the dialog opens there.
    if (auto drive = machine_drive_folder(app)) options->start_dir = *drive;
    // The answer may never come when the program ends with the dialog open;
    // the request then ends with the connection. Neither the job nor the
    // answer owns the shell: the answer may come on a thread that the native
    // shell owns and joins.
    auto shared_reply = std::make_shared<ShellReplyFn>(std::move(reply));
    // The shell is captured weakly, and the reply is shared between the job and the dialog's
    // callback.
    app.post([weak = app.weak_from_this(), shared_reply, path_of = machine_paths(app),
              options = std::move(*options)]() mutable {
        const auto shell = weak.lock();
        // When the shell is already gone the job returns without replying.
        if (!shell) return;
        // Read before `options` is moved into the dialog call.
        const bool multiple = options.multiple;
        shell->native().open_file_dialog(
            std::move(options),
            [shared_reply, path_of = std::move(path_of), multiple](native::FileDialogResult result) {
                if (!result) {
                    (*shared_reply)(failure(400, result.error().text()));
                    return;
                }
                std::optional<std::vector<std::string>> paths;
                // An empty inner optional means cancelled: paths stays empty and the answer is
                // null.
                if (*result) {
                    paths.emplace();
                    for (const auto& p : **result) paths->push_back(page_path(path_of, p));
                }
                (*shared_reply)(ShellReply{200, aw::to_compact(open_dialog_answer(paths, multiple))});
            });
    });
}

}  // namespace aw::app
