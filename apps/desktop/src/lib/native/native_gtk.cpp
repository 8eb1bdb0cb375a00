// Linux: the window is a GTK 3 window holding a WebKitGTK view of the loopback
// front end, the tray an Ayatana AppIndicator. The indicator protocol has no
// click events: the host opens the menu itself, so only the menu items reach
// the shell here.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <deque>
#include <filesystem>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "aw/common/log.hpp"
#include "lib/native/native_shell.hpp"

namespace aw::app::native {

namespace {

// Log target for every warning this shell raises.
constexpr std::string_view kTarget = "ardentwave_lib";
// Icon name given to app_indicator_new_with_path; write_tray_icon saves the PNG under this name
// plus ".png", so the indicator finds it in the folder that call returns.
constexpr const char* kTrayIconName = "ardentwave-tray";
// Themed icon the indicator shows when no tray icon file could be written.
constexpr const char* kStockTrayIcon = "utilities-system-monitor";

// GTK 3's patterns match letter case exactly; Windows names do not.
std::string any_case_pattern(std::string_view extension) {
    // For "Png" this builds "*.[pP][nN][gG]"; characters that are not letters are copied as they
    // are, so "mp3" gives "*.[mM][pP]3".
    std::string out = "*.";
    for (const char c : extension) {
        // The cast to unsigned char keeps isalpha, tolower and toupper defined for bytes above
        // 127.
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalpha(u) != 0) {
            out += '[';
            out += static_cast<char>(std::tolower(u));
            out += static_cast<char>(std::toupper(u));
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

// Heap-held holder of a dialog's callback, given to the "response" signal as its data and freed by
// on_dialog_response.
struct PendingDialog {
    FileDialogDone done;
};

// "scheme://host:port" of a URL; the whole text when it has no authority.
std::string origin_of(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    const std::size_t path = url.find_first_of("/?#", scheme_end + 3);
    return std::string(url.substr(0, path));
}

bool same_origin(std::string_view origin, std::string_view url) {
    if (url.substr(0, origin.size()) != origin) return false;
    if (url.size() == origin.size()) return true;
    const char next = url[origin.size()];
    return next == '/' || next == '?' || next == '#';
}

GdkPixbuf* pixbuf_of(const IconImage& icon) {
    // Rejects an empty image or one whose byte count is not size × size × 4, the RGBA layout the
    // wrapper below reads with a row stride of size × 4.
    if (icon.size == 0 || icon.rgba.size() != static_cast<std::size_t>(icon.size) * icon.size * 4) return nullptr;
    // The wrapper borrows our bytes; the copy owns its own.
    GdkPixbuf* borrowed = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                   static_cast<int>(icon.size), static_cast<int>(icon.size),
                                                   static_cast<int>(icon.size * 4), nullptr, nullptr);
    // The copy is taken while the icon's bytes are still alive; the caller owns the returned
    // pixbuf and must unref it.
    GdkPixbuf* owned = gdk_pixbuf_copy(borrowed);
    g_object_unref(borrowed);
    return owned;
}

// The loop's state, shared with the idle callbacks so that a callback that
// outlives its shell finds a loop that is no longer running and does nothing.
struct LoopState {
    // Guards every field below, which post and quit change and the idle callbacks and run read.
    std::mutex mutex;
    std::deque<NativeShell::Job> jobs;
    // True while a drain is queued with GLib, so a burst of posts schedules one drain rather than
    // one per job.
    bool drain_scheduled = false;
    // Set by run for the span of gtk_main; drains and quit_loop act only while it is true.
    bool running = false;
    // Set once by the first quit; it makes drains stop before their next job and run skip
    // gtk_main.
    bool quit = false;
    // Set when run returns; every later post discards its job.
    bool ended = false;
    // Exit code kept from the first quit and returned by run.
    int code = 0;
};

using LoopRef = std::shared_ptr<LoopState>;

// Destroy notify of the idle sources: frees the heap LoopRef, releasing that callback's share of
// LoopState.
void delete_loop_ref(gpointer data) { delete static_cast<LoopRef*>(data); }

// Takes the whole pending batch under the lock and runs it outside it, so a job may post again
// without deadlocking; drain_scheduled is cleared first, so such a post schedules a fresh drain.
gboolean drain_jobs(gpointer data) {
    LoopState& loop = **static_cast<LoopRef*>(data);
    std::deque<NativeShell::Job> batch;
    {
        std::lock_guard lock(loop.mutex);
        loop.drain_scheduled = false;
        // Before run starts, the jobs stay queued for a later post's drain; after run ends, run
        // has already taken them away.
        if (!loop.running) return G_SOURCE_REMOVE;
        batch.swap(loop.jobs);
    }
    for (NativeShell::Job& job : batch) {
        {
            std::lock_guard lock(loop.mutex);
            if (loop.quit) break;
        }
        job();
    }
    return G_SOURCE_REMOVE;
}

// Leaves gtk_main only while run is inside it; a quit that came before run is seen by run itself,
// which then skips gtk_main.
gboolean quit_loop(gpointer data) {
    LoopState& loop = **static_cast<LoopRef*>(data);
    bool stop = false;
    {
        std::lock_guard lock(loop.mutex);
        stop = loop.running;
    }
    if (stop) gtk_main_quit();
    return G_SOURCE_REMOVE;
}

class GtkShell;

// Data of one tray item's activate handler; items_ owns it, so it lives as long as the shell.
struct MenuItemData {
    GtkShell* shell;
    std::string id;
    GtkWidget* item;
};

// One object is both the shell and its only main window; main_window answers this only while the
// GTK window exists.
class GtkShell final : public NativeShell, public MainWindow {
public:
    GtkShell() : loop_(std::make_shared<LoopState>()) {}

    // The menu holds the reference sunk in create_tray besides GTK's, hence destroy then unref;
    // the window's handlers are disconnected by this pointer before destroy, so its destroy signal
    // no longer reaches this object.
    ~GtkShell() override {
        if (indicator_ != nullptr) g_object_unref(indicator_);
        if (menu_ != nullptr) {
            gtk_widget_destroy(menu_);
            g_object_unref(menu_);
        }
        if (window_ != nullptr) {
            g_signal_handlers_disconnect_by_data(window_, this);
            if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
            gtk_widget_destroy(window_);
        }
    }

    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    bool has_display() const noexcept override { return true; }

    Result<void> create_window(WindowOptions options) override {
        // One window per shell; the URL provider is required because load_page calls it.
        if (window_ != nullptr) return fail(CoreError::invalid("a janela principal já existe"));
        if (!options.url) return fail(CoreError::invalid("a janela principal não tem endereço"));
        options_ = std::move(options);

        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* win = GTK_WINDOW(window_);
        gtk_window_set_title(win, options_.title.c_str());
        gtk_window_set_default_size(win, static_cast<gint>(options_.width), static_cast<gint>(options_.height));
        gtk_window_set_resizable(win, options_.resizable ? TRUE : FALSE);
        if (options_.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
        if (options_.icon) {
            if (GdkPixbuf* icon = pixbuf_of(*options_.icon)) {
                gtk_window_set_icon(win, icon);
                g_object_unref(icon);
            }
        }

        // An ephemeral context: the session cookie and caches never reach the disk.
        WebKitWebContext* context = webkit_web_context_new_ephemeral();
        view_ = webkit_web_view_new_with_context(context);
        g_object_unref(context);
        WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view_));
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
        // The page changes a few figures a second. Composited, every change
        // re-composites the whole view and hands the window a whole new frame
        // (through software GL where there is no GPU, as under Xvfb); painted
        // directly, only the changed part is painted and copied to the window.
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        // The minimum inner size is the view's: the window cannot shrink below it.
        gtk_widget_set_size_request(view_, static_cast<gint>(options_.min_width),
                                    static_cast<gint>(options_.min_height));
        gtk_container_add(GTK_CONTAINER(window_), view_);

        // Every handler gets this object as data; the destructor disconnects them by that same
        // pointer.
        g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::on_delete), this);
        g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkShell::on_window_state), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShell::on_destroy), this);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
        g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkShell::on_context_menu), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_terminated), this);

        // load_page records the origin that on_decide_policy compares against before any
        // navigation is decided.
        load_page();
        gtk_widget_show_all(window_);
        return {};
    }

    Result<void> create_tray(TrayOptions options) override {
        // One tray per shell.
        if (indicator_ != nullptr) return fail(CoreError::invalid("o ícone da bandeja já existe"));
        tray_ = std::move(options);

        menu_ = gtk_menu_new();
        if (menu_ == nullptr) return fail(CoreError::win("não foi possível criar o menu da bandeja"));
        // Sinks the menu's floating reference so the shell owns it; the destructor releases it.
        g_object_ref_sink(menu_);
        for (const TrayMenuEntry& entry : tray_.menu) {
            if (entry.separator()) {
                gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
                continue;
            }
            // new_with_label: no mnemonic, so no keyboard accelerator either.
            const std::string label(entry.label);
            GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
            if (item == nullptr) return fail(CoreError::win("não foi possível criar um item do menu da bandeja"));
            // Each item's data sits behind its own unique_ptr, so the pointer given to the signal
            // stays valid as items_ grows.
            items_.push_back(std::make_unique<MenuItemData>(MenuItemData{this, std::string(entry.id), item}));
            g_signal_connect(item, "activate", G_CALLBACK(&GtkShell::on_menu_item), items_.back().get());
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
        }
        gtk_widget_show_all(menu_);

        std::string icon_dir;
        // An empty folder, from a missing icon, a missing writer or any failure in
        // write_tray_icon, selects the stock icon below.
        if (tray_.icon && tray_.write_icon) icon_dir = write_tray_icon(*tray_.icon, tray_.write_icon);
        indicator_ = icon_dir.empty()
                         ? app_indicator_new(tray_.id.c_str(), kStockTrayIcon, APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                         : app_indicator_new_with_path(tray_.id.c_str(), kTrayIconName,
                                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
        if (indicator_ == nullptr) return fail(CoreError::win("não foi possível criar o ícone da bandeja"));
        app_indicator_set_title(indicator_, tray_.tooltip.c_str());
        app_indicator_set_menu(indicator_, GTK_MENU(menu_));
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        // Only logs the loss of the notification area; nothing is changed when it returns.
        g_signal_connect(indicator_, "connection-changed", G_CALLBACK(&GtkShell::on_indicator_connection), this);
        return {};
    }

    MainWindow* main_window() noexcept override { return window_ != nullptr ? this : nullptr; }

    void open_file_dialog(FileDialogOptions options, FileDialogDone done) override {
        // Without a window there is no parent for the dialog, so the base class's version handles
        // the request.
        if (window_ == nullptr) {
            NativeShell::open_file_dialog(std::move(options), std::move(done));
            return;
        }
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            options.title.empty() ? "Abrir" : options.title.c_str(), GTK_WINDOW(window_),
            options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Abrir",
            "_Cancelar");
        GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_select_multiple(fc, options.multiple ? TRUE : FALSE);
        // Local files only, so gtk_file_chooser_get_filenames has a path for every choice.
        gtk_file_chooser_set_local_only(fc, TRUE);
        if (!options.start_dir.empty()) gtk_file_chooser_set_current_folder(fc, options.start_dir.c_str());
        for (const FileDialogFilter& f : options.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            // Each extension becomes one glob that matches it in any letter case.
            for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
            gtk_file_chooser_add_filter(fc, filter);
        }
        // The callback moves to the heap; on_dialog_response takes ownership of it and also unrefs
        // the chooser.
        g_signal_connect(chooser, "response", G_CALLBACK(&GtkShell::on_dialog_response),
                         new PendingDialog{std::move(done)});
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }

    // Activates the first item with that id, running the same handler as a click; false when no
    // item has it.
    bool activate_tray_item(std::string_view id) override {
        for (const auto& item : items_) {
            if (item->id == id) {
                gtk_menu_item_activate(GTK_MENU_ITEM(item->item));
                return true;
            }
        }
        return false;
    }

    bool close_main_window() override {
        if (window_ == nullptr) return false;
        // Goes through "delete-event" like the title bar's button.
        gtk_window_close(GTK_WINDOW(window_));
        return true;
    }

    // When quit came before run, gtk_main is skipped entirely, and that quit's code is still
    // returned.
    int run(std::function<void()> on_exit_requested) override {
        bool quit_first = false;
        {
            std::lock_guard lock(loop_->mutex);
            loop_->running = true;
            quit_first = loop_->quit;
        }
        if (!quit_first) gtk_main();
        // Unrun jobs are moved out under the lock and destroyed after it is released, so a job
        // whose destructor calls post or quit does not block on the same mutex.
        std::deque<Job> dropped;
        int code = 0;
        {
            std::lock_guard lock(loop_->mutex);
            loop_->running = false;
            // From here on post discards its job, so nothing queues after the loop is gone.
            loop_->ended = true;
            dropped.swap(loop_->jobs);
            code = loop_->code;
        }
        dropped.clear();
        if (on_exit_requested) on_exit_requested();
        // PASSIVE takes the indicator out of sight once the loop has stopped.
        if (indicator_ != nullptr) app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        return code;
    }

    // A drain is scheduled only when none is pending; each idle source holds its own LoopRef, so
    // LoopState outlives the shell while a callback waits.
    void post(Job job) override {
        bool schedule = false;
        {
            std::lock_guard lock(loop_->mutex);
            if (loop_->ended) return;
            loop_->jobs.push_back(std::move(job));
            schedule = !loop_->drain_scheduled;
            loop_->drain_scheduled = true;
        }
        if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &drain_jobs, new LoopRef(loop_), &delete_loop_ref);
    }

    // Only the first quit counts: its code is kept and later calls return at once.
    void quit(int code) override {
        {
            std::lock_guard lock(loop_->mutex);
            if (loop_->quit) return;
            loop_->quit = true;
            loop_->code = code;
        }
        // High priority puts the quit ahead of default-priority drains already scheduled.
        g_idle_add_full(G_PRIORITY_HIGH, &quit_loop, new LoopRef(loop_), &delete_loop_ref);
    }

    // MainWindow
    bool show() override {
        if (window_ == nullptr) return false;
        gtk_widget_show(window_);
        return true;
    }
    bool unminimize() override {
        if (window_ == nullptr) return false;
        gtk_window_deiconify(GTK_WINDOW(window_));
        return true;
    }
    bool focus() override {
        if (window_ == nullptr) return false;
        gtk_window_present(GTK_WINDOW(window_));
        return true;
    }
    bool hide() override {
        if (window_ == nullptr) return false;
        gtk_widget_hide(window_);
        return true;
    }
    // Unknown (nullopt) while no window exists or it has no GdkWindow yet.
    std::optional<bool> is_minimized() override {
        if (window_ == nullptr) return std::nullopt;
        GdkWindow* gdk = gtk_widget_get_window(window_);
        if (gdk == nullptr) return std::nullopt;
        return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    }

private:
    void load_page() {
        // Asks the provider on every load, so a reload after the page process ends takes a fresh
        // URL and origin.
        const std::string url = options_.url();
        origin_ = origin_of(url);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), url.c_str());
    }

    // The icon as PNG bytes, handed to the program to write (never through a
    // link); the folder it went to, or empty for the stock icon.
    static std::string write_tray_icon(const IconImage& icon, const decltype(TrayOptions::write_icon)& write) {
        GdkPixbuf* pixbuf = pixbuf_of(icon);
        if (pixbuf == nullptr) return {};
        gchar* png = nullptr;
        gsize size = 0;
        GError* error = nullptr;
        // PNG bytes land in a buffer GLib allocates; it is freed with g_free after the writer has
        // used it.
        const gboolean encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", &error, nullptr);
        g_object_unref(pixbuf);
        if (!encoded) {
            aw::log::warn(kTarget, "ícone da bandeja não gravado",
                          {{"error", error != nullptr ? error->message : "?"}});
            if (error != nullptr) g_error_free(error);
            return {};
        }
        // The writer gets the file name and the bytes; its result is the folder that now holds the
        // file.
        auto folder = write(std::string(kTrayIconName) + ".png", std::string_view(png, size));
        g_free(png);
        if (!folder) {
            aw::log::warn(kTarget, "ícone da bandeja não gravado", {{"error", folder.error().text()}});
            return {};
        }
        return folder->string();
    }

    // on_event answering true keeps the window; false lets GTK go on to destroy it.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        // Without a handler the window would be destroyed; never let that happen.
        if (!self->options_.on_event) return TRUE;
        return self->options_.on_event(WindowEventKind::CloseRequested) ? TRUE : FALSE;
    }

    // Only minimize and restore changes are reported, as Resized; FALSE lets the event continue to
    // other handlers.
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0 && self->options_.on_event)
            self->options_.on_event(WindowEventKind::Resized);
        return FALSE;
    }

    static void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
        // Takes ownership of the callback data allocated in open_file_dialog, so it is freed on
        // every path.
        std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
        std::optional<std::vector<std::filesystem::path>> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
            std::vector<std::filesystem::path> paths;
            // Each name and the list itself are GLib allocations, freed here once copied into
            // paths.
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* it = files; it != nullptr; it = it->next) {
                paths.emplace_back(static_cast<const char*>(it->data));
                g_free(it->data);
            }
            g_slist_free(files);
            // Cancel, close and an accept with no file all reach done as nullopt.
            if (!paths.empty()) chosen = std::move(paths);
        }
        // Releases the chooser before handing the result to done.
        g_object_unref(dialog);
        pending->done(std::move(chosen));
    }

    // Clears both pointers so the MainWindow methods and the destructor treat the window as gone.
    static void on_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        self->window_ = nullptr;
        self->view_ = nullptr;
    }

    // The view stays on the program's own origin; links elsewhere and new
    // windows are refused.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // Other decision types, such as responses, keep WebKit's default.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // A missing URI is refused like any other origin; TRUE tells WebKit the decision was taken
        // here.
        if (uri == nullptr || !same_origin(self->origin_, uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

    // Only the editing and copy items of the view's menu: going back, reloading
    // or opening links elsewhere makes no sense in an application window.
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) {
        // Iterates a copy because removing items changes the menu's own list.
        GList* items = g_list_copy(webkit_context_menu_get_items(menu));
        for (GList* l = items; l != nullptr; l = l->next) {
            auto* item = static_cast<WebKitContextMenuItem*>(l->data);
            switch (webkit_context_menu_item_get_stock_action(item)) {
                case WEBKIT_CONTEXT_MENU_ACTION_COPY:
                case WEBKIT_CONTEXT_MENU_ACTION_CUT:
                case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
                case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
                case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
                case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
                case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
                case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
                case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
                case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
                case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
                    break;
                default:
                    webkit_context_menu_remove(menu, item);
                    break;
            }
        }
        g_list_free(items);
        // Drop separators left at the ends.
        while (GList* first = webkit_context_menu_get_items(menu)) {
            auto* item = static_cast<WebKitContextMenuItem*>(first->data);
            if (!webkit_context_menu_item_is_separator(item)) break;
            webkit_context_menu_remove(menu, item);
        }
        while (GList* last = g_list_last(webkit_context_menu_get_items(menu))) {
            auto* item = static_cast<WebKitContextMenuItem*>(last->data);
            if (!webkit_context_menu_item_is_separator(item)) break;
            webkit_context_menu_remove(menu, item);
        }
        // TRUE suppresses the menu when nothing is left to show.
        return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
    }

    // A crashed or killed page process leaves a blank window: load it again.
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        aw::log::warn(kTarget, "processo da página terminou; recarregando", {{"reason", static_cast<int>(reason)}});
        // Reloads only while the view still exists; on_destroy clears it.
        if (self->view_ != nullptr) self->load_page();
    }

    // Reaches the tray's handler through the item's shell pointer, passing the entry's id.
    static void on_menu_item(GtkMenuItem*, gpointer data) {
        auto* item = static_cast<MenuItemData*>(data);
        if (item->shell->tray_.on_menu) item->shell->tray_.on_menu(item->id);
    }

    static void on_indicator_connection(AppIndicator*, gboolean connected, gpointer) {
        if (!connected) aw::log::warn(kTarget, "área de notificação indisponível; a bandeja não aparece");
    }

    // Shared with pending idle callbacks, which may run after the shell is gone.
    LoopRef loop_;
    WindowOptions options_;
    TrayOptions tray_;
    std::string origin_;
    GtkWidget* window_ = nullptr;
    GtkWidget* view_ = nullptr;
    GtkWidget* menu_ = nullptr;
    AppIndicator* indicator_ = nullptr;
    // Owns each menu item's handler data for the shell's lifetime.
    std::vector<std::unique_ptr<MenuItemData>> items_;
};

}  // namespace

// Declared here so the exported C entry point can call it before its definition.
std::unique_ptr<NativeShell> make_gtk_shell(std::string* why);

}  // namespace aw::app::native

// The module's one entry, found by name: the program loads this layer only
// when it opens a window (native_loader.cpp), so that the headless program and
// the core's tests never load the toolkit.
extern "C" __attribute__((visibility("default"))) aw::app::native::NativeShell* aw_native_gtk_make_shell(
    std::string* why) {
    // Ownership passes to the caller as a raw pointer across the C boundary.
    return aw::app::native::make_gtk_shell(why).release();
}

namespace aw::app::native {

// GTK is set up once per process; a failed set-up is kept, so later calls fail the same way
// without trying again.
std::unique_ptr<NativeShell> make_gtk_shell(std::string* why) {
    // GTK would otherwise switch the whole process to the user's locale, and
    // with it every number formatted with a decimal comma.
    static const bool initialised = [] {
        gtk_disable_setlocale();
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    if (!initialised) {
        // The reason is written only when the caller gave a place for it.
        if (why != nullptr) *why = "não foi possível abrir o display";
        return nullptr;
    }
    return std::make_unique<GtkShell>();
}

}  // namespace aw::app::native
