/*
 * Shows the page in a GTK window with a WebKitGTK view and carries traffic both ways. Calls from
 * the page arrive as script messages, go through the router and come back as replies; events wait
 * in a queue that is drained on the main loop, several to a script call where they may travel
 * together. Widgets belong to the main thread, so the public setters post their widget work there,
 * while title, menu model and window geometry sit under one mutex for other threads. open_window
 * comes before run, and request_exit ends the loop for good.
 */
#include "hosts/desktop/desktop_shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <fmt/format.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>

#include "hosts/desktop/page_message.h"
#include "logger/logger.h"
#include "shell/accelerator.h"
#include "shell/command_router.h"
#include "shell/embedded_assets.h"
#include "shell/event_batch.h"
#include "shell/event_queue.h"
#include "shell/file_drop.h"
#include "shell/page_assets.h"
#include "shell/window_state.h"

namespace ferrovanta {

namespace {

using nlohmann::json;

// The page's side of the wire: constant script bodies; names, payloads and
// replies travel as arguments, never as script text. A page that reads its
// events off the main thread takes them as text (eventText, batchText).
constexpr const char* kEventScript =
    "const f = window.__ferrovanta; if (f && f.eventText) f.eventText(name, payload);"
    " else if (f && f.event) f.event(name, JSON.parse(payload));";
// A run of events in one call: one parse, and the page applies them in one task.
constexpr const char* kBatchScript =
    "const f = window.__ferrovanta; if (f && f.batchText) f.batchText(batch);"
    " else if (f && f.events) f.events(JSON.parse(batch));";
// `head` is the text [id, ok] and `value` is the result's own JSON text. They stay separate, so
// the result need not be spliced into another text.
constexpr const char* kReplyScript =
    "const f = window.__ferrovanta; const [i, o] = JSON.parse(head); if (f && f.reply) f.reply(i, o, JSON.parse(value));";
// The replies that were ready at one moment, in one call: [[id, ok, value], ...].
constexpr const char* kRepliesScript =
    "const f = window.__ferrovanta; if (f) { const r = JSON.parse(batch);"
    " if (f.replies) f.replies(r); else if (f.reply) for (const [i, o, v] of r) f.reply(i, o, v); }";

// A reply this long goes alone, so that a run of small replies is never held
// up behind building one large text.
constexpr std::size_t kLargeReply = 64 * 1024;

// Tells the host whether a text field has the focus, so that Ctrl+Z there
// undoes the typing (WebKit leaves undo to its embedder) instead of the project.
constexpr const char* kFocusScript = R"(
(() => {
  const kinds = ['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset', 'image'];
  const editable = (e) => !!e && (e.isContentEditable || e.tagName === 'TEXTAREA' ||
                                   (e.tagName === 'INPUT' && !kinds.includes(e.type)));
  const tell = () => setTimeout(() => {
    try { window.webkit.messageHandlers.ferrovantaFocus.postMessage(editable(document.activeElement)); } catch (_) {}
  }, 0);
  document.addEventListener('focusin', tell, true);
  document.addEventListener('focusout', tell, true);
})();
)";

// GVariant strings must be valid UTF-8, so bad bytes become U+FFFD before a text is handed to the
// page. Because the length is passed, a NUL byte inside the text counts as invalid too and cannot
// cut the text short.
std::string valid_utf8(std::string text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

// Held by the shell; posted tasks keep a weak reference and skip once it is
// gone. A type of our own, so its shared-pointer block is never interposed by
// a system library's copy of the same template.
struct AliveToken {};

// Removing the source makes the task run once. GLib then calls free_task, which deletes the heap
// copy; it does so as well when the source is dropped without having run.
gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Queues `task` on the GTK main loop; callable from any thread.
void post_to_main(std::function<void()> task) {
    // Default priority is that of ordinary events, above GTK's redraws and idle work, so a busy
    // picture does not hold the tasks back.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), free_task);
}

// The extensions of a filter as case-blind glob patterns ("fvx" -> "*.[fF][vV][xX]").
std::string case_blind_pattern(const std::string& extension) {
    std::string out = "*.";
    for (char c : extension) {
        char lo = static_cast<char>(g_ascii_tolower(c)), up = static_cast<char>(g_ascii_toupper(c));
        // Letters become a pair, digits stay as they are, and glob signs are put in brackets so
        // that they match themselves: "p7*" gives "*.[pP]7[*]".
        if (lo != up) out += fmt::format("[{}{}]", lo, up);
        else if (c == '*' || c == '?' || c == '[' || c == ']') out += fmt::format("[{}]", c);
        else out += c;
    }
    return out;
}

}  // namespace

// A plain prefix test would also accept a longer host name that merely begins with our origin, so
// the origin must be followed by the end of the text or by a slash.
bool is_app_uri(std::string_view uri) {
    std::string_view origin = kAppOrigin;
    if (!uri.starts_with(origin)) return false;
    return uri.size() == origin.size() || uri[origin.size()] == '/';
}

// The shell's state and its GTK callbacks. Signal handlers receive a raw pointer to this object,
// so the destructor has to disconnect them; tasks posted to the main loop check the `alive` token
// instead.
struct DesktopShell::Impl {
    struct MenuWidget {
        GtkWidget* widget = nullptr;
        // Id of the "activate" connection, 0 for an item without one (a submenu). It is needed to
        // silence the signal while code changes a check mark, and to disconnect it at the end.
        gulong handler = 0;
    };

    DesktopShell& self;
    DesktopOptions options;
    HostRouter router;
    EventQueue queue;
    // Taken from the constructing thread, so the shell has to be built on the thread that runs the
    // GTK loop.
    std::thread::id main_thread = std::this_thread::get_id();
    std::shared_ptr<AliveToken> alive = std::make_shared<AliveToken>();  // posted tasks skip once the shell is gone
    // Goes from false to true once, in request_exit, and is not reset: from then on run returns
    // without a loop and run_on_main refuses tasks.
    std::atomic<bool> ended{false};
    std::atomic<int> exit_code{0};
    bool running = false;
    bool text_field_focused = false;
    // Main thread only: replies ready since the last flush, as the entries of
    // a JSON array without its brackets.
    std::string replies;
    std::size_t replies_waiting = 0;
    std::optional<std::pair<double, bool>> reply_alone;  // a run of one goes as a plain reply
    std::string reply_alone_value;
    bool replies_flush_posted = false;

    // Main thread only.
    GtkWidget* window = nullptr;
    GtkWidget* box = nullptr;
    GtkWidget* menubar = nullptr;
    GtkAccelGroup* accel = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitWebView* view = nullptr;
    bool file_drag_inside = false;  // files from the desktop are over the web view
    WebKitUserContentManager* content = nullptr;
    std::unordered_map<std::string, MenuWidget> menu_widgets;

    // Any thread, under the mutex.
    mutable std::mutex mutex;
    std::string title = "Ferrovanta";
    std::optional<MenuModel> menu;
    bool menu_rebuild_scheduled = false;
    bool window_open = false;
    WindowMetrics metrics;
    WindowState state;

    // `options` is declared before `router`, so the commands are in place when the router reads
    // them. The queue gets a callback that posts a drain, which moves the sending of events to the
    // main thread. A missing log is replaced by a fresh one, so later code uses it without a null
    // check.
    Impl(DesktopShell& s, DesktopOptions o)
        : self(s), options(std::move(o)), router(s, options.commands), queue([this] { post([this] { drain(); }); }) {
        if (!options.log) options.log = std::make_shared<Log>();
    }

    // The token goes first, so tasks still queued in the main loop skip. The handlers that carry
    // `this` go before the window is destroyed, because destroying widgets can emit signals. Both
    // need the destructor to run on the main thread, where a task's token check and its body
    // cannot be interrupted by it.
    ~Impl() {
        alive.reset();
        // The web view can outlive us for a while (pending script calls hold
        // it), and a late message must not reach a destroyed shell.
        for (auto& [id, w] : menu_widgets) {
            if (w.handler) g_signal_handler_disconnect(w.widget, w.handler);
        }
        if (view) g_signal_handlers_disconnect_by_data(view, this);
        if (content) {
            g_signal_handlers_disconnect_by_data(content, this);
            // Gives back the reference taken in open_window; until here it kept the manager alive
            // so that its handlers could be disconnected.
            g_object_unref(content);
        }
        if (window) {
            g_signal_handlers_disconnect_by_data(window, this);
            gtk_widget_destroy(window);
        }
        if (accel) g_object_unref(accel);
        if (context) g_object_unref(context);
    }

    // Runs `task` on the main loop, later even when called from the main thread, and drops it if
    // the shell has gone by then. Whoever waits for a result from a posted task must therefore
    // allow for it never coming.
    void post(std::function<void()> task) {
        std::weak_ptr<AliveToken> weak = alive;
        post_to_main([weak, task = std::move(task)] {
            if (weak.lock()) task();
        });
    }

    // --- page ---------------------------------------------------------------

    void drain() {
        // Replies that were ready before these events go first, as they did
        // when each reply went out the moment it was ready.
        flush_replies();
        // A run of events that may travel together waits here until the run
        // ends (or the drain does), then goes in one call.
        std::string batch;
        std::size_t in_batch = 0;
        std::optional<PageEvent> alone;  // a run of one goes as a plain event
        // Sends what has gathered and starts afresh. One event goes out in its plain form from the
        // copy in `alone`; for two or more only the closing bracket is still to be added to the
        // text.
        auto flush = [&] {
            if (in_batch == 1) send_event(alone->name, alone->payload_json);
            if (in_batch > 1) {
                batch += ']';
                send_batch(batch);
            }
            batch.clear();
            in_batch = 0;
            alone.reset();
        };
        queue.drain([&](PageEvent& e) {
            // Listeners in the host hear an event before the page does, and also those events that
            // wait in a batch.
            self.dispatch_to_listeners(e.name, e.payload_json);
            // An event that may not join first pushes out the run before it, which keeps the
            // order. With A and B joining, C not, and D joining, the page gets [A, B] in one call,
            // then C, then D as a plain event.
            if (!joins_event_batch(e.name, e.payload_json)) {
                flush();
                send_event(e.name, e.payload_json);
                return;
            }
            // Copied, because the flush may come after this callback has returned. The payload is
            // dereferenced below, so an event that joins a batch must carry one.
            if (in_batch == 0) alone = e;
            append_batch_entry(batch, e.name, valid_utf8(*e.payload_json), in_batch == 0);
            ++in_batch;
        });
        flush();
    }

    // Takes over `args`, which arrives as a floating reference: WebKit sinks it, and without a
    // view it is sunk and released here so that it does not leak. The call is not waited for and
    // has no callback, so an error thrown in the page's script is not noticed on this side.
    void call_page(const char* body, GVariant* args) {
        if (!view) {
            g_variant_unref(g_variant_ref_sink(args));
            return;
        }
        webkit_web_view_call_async_javascript_function(view, body, -1, args, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    void send_event(const std::string& name, const std::optional<std::string>& payload) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&b, "{sv}", "name", g_variant_new_string(name.c_str()));
        // An event without a payload travels as the text "null", since the page runs the payload
        // through JSON.parse and an empty text would throw there.
        std::string text = payload ? valid_utf8(*payload) : std::string("null");
        g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_take_string(g_strndup(text.data(), text.size())));
        call_page(kEventScript, g_variant_builder_end(&b));
    }

    void send_batch(const std::string& batch) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&b, "{sv}", "batch", g_variant_new_take_string(g_strndup(batch.data(), batch.size())));
        call_page(kBatchScript, g_variant_builder_end(&b));
    }

    void send_reply(double id, bool ok, const std::string& value) {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        // The id is a double, so the text is of the form [7.0,true]; JSON.parse in the page turns
        // it back into 7.
        std::string head = json::array({id, ok}).dump();
        g_variant_builder_add(&b, "{sv}", "head", g_variant_new_string(head.c_str()));
        std::string text = value.empty() ? std::string("null") : valid_utf8(value);
        g_variant_builder_add(&b, "{sv}", "value", g_variant_new_take_string(g_strndup(text.data(), text.size())));
        call_page(kReplyScript, g_variant_builder_end(&b));
    }

    // Replies ready at the same moment (those of a run of calls the page sent
    // together, say) reach the page in one call, each with its own status.
    void queue_reply(double id, bool ok, const std::string& value) {
        // Whatever already waits is sent first, so a large reply does not overtake earlier small
        // ones.
        if (value.size() >= kLargeReply) {
            flush_replies();
            send_reply(id, ok, value);
            return;
        }
        std::string text = value.empty() ? std::string("null") : valid_utf8(value);
        // The first reply of a run is also kept in its separate parts, because only at the flush
        // is it known whether it stayed alone.
        if (replies_waiting == 0) {
            reply_alone = std::pair{id, ok};
            reply_alone_value = text;
        }
        if (replies_waiting > 0) replies += ',';
        // Splices the value in as text without parsing it. For id 7 and value {"a":1}, the dump
        // [7.0,true] loses its bracket and grows to [7.0,true,{"a":1}]. The value must be valid
        // JSON, as a broken one would spoil the parse of the whole batch.
        replies += json::array({id, ok}).dump();
        replies.pop_back();  // "[id,ok" + ",value]"
        replies += ',';
        replies += text;
        replies += ']';
        ++replies_waiting;
        // One flush is posted per run. If a drain or a large reply flushes earlier, the posted one
        // sends whatever has gathered since, or nothing.
        if (!replies_flush_posted) {
            replies_flush_posted = true;
            post([this] {
                replies_flush_posted = false;
                flush_replies();
            });
        }
    }

    // Sends nothing when no reply waits, a plain reply for one and a single array for more. The
    // state is cleared in each case, so calling it again does no harm.
    void flush_replies() {
        if (replies_waiting == 1) send_reply(reply_alone->first, reply_alone->second, reply_alone_value);
        if (replies_waiting > 1) {
            std::string batch = "[" + replies + "]";
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&b, "{sv}", "batch", g_variant_new_take_string(g_strndup(batch.data(), batch.size())));
            call_page(kRepliesScript, g_variant_builder_end(&b));
        }
        replies.clear();
        replies_waiting = 0;
        reply_alone.reset();
        reply_alone_value.clear();
    }

    // One call of the page. Calls the page sends together come here one by
    // one, in order, each as it would have come alone.
    void on_page_message(const std::string& text) {
        // Only the page of our own origin may call: a page from elsewhere never
        // gets here through navigation, and this guards whatever slips past.
        const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
        if (!uri || !is_app_uri(uri)) {
            options.log->message(Severity::Warning,
                                 fmt::format("Refused a command call from {}", uri ? uri : "an unknown page"), "System");
            return;
        }
        PageCall call = read_page_call(text);
        // Without an id there is nothing a reply could refer to, so the call is dropped. A call
        // that has an id but is otherwise malformed gets a failed reply.
        if (!call.id) return;
        double id = *call.id;
        if (!call.error.empty()) {
            queue_reply(id, false, json_string(call.error));
            return;
        }
        std::string cmd = std::move(call.command);
        std::weak_ptr<AliveToken> weak = alive;
        // A command may answer at once or later and from any thread. The reply buffer and the web
        // view belong to the main thread, so an answer from elsewhere is posted there, and it is
        // dropped once the shell has ended.
        Responder respond = [this, weak, id](bool ok, std::string value) {
            if (std::this_thread::get_id() == main_thread) {
                if (weak.lock()) queue_reply(id, ok, value);
                return;
            }
            if (ended) return;
            post([this, id, ok, value = std::move(value)] { queue_reply(id, ok, value); });
        };
        bool found = router.invoke(cmd, std::move(call.args_json), respond);
        // The router answers false for an unknown command; the failed reply is then made here, so
        // the page's call does not stay open.
        if (!found) queue_reply(id, false, command_not_found_error(cmd));
    }

    // A value whose conversion fails gives a null text, which reads as empty. The text from
    // JavaScriptCore is ours to free.
    static std::string js_string(JSCValue* value) {
        gchar* text = jsc_value_to_string(value);
        std::string out(text ? text : "");
        g_free(text);
        return out;
    }

    // A call is the text {"id", "cmd", "args"}; several sent together are an
    // array of such texts.
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // This value is borrowed from `result` and must not be released, unlike the property
        // values below, each of which comes with its own reference.
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (jsc_value_is_string(value)) {
            self->on_page_message(js_string(value));
            return;
        }
        if (!jsc_value_is_array(value)) return;
        JSCValue* length_value = jsc_value_object_get_property(value, "length");
        const gint32 length = jsc_value_to_int32(length_value);
        g_object_unref(length_value);
        for (gint32 i = 0; i < length; ++i) {
            JSCValue* item = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
            // An entry that is not a text is passed over, and the rest of the array is still
            // handled.
            if (jsc_value_is_string(item)) self->on_page_message(js_string(item));
            g_object_unref(item);
        }
    }

    static void on_focus_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // Only a real boolean true counts; any other message means that no text field has the
        // focus, which leaves undo to the menu.
        static_cast<Impl*>(data)->text_field_focused = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    }

    // Answers the page's "app" requests from the assets built into the program. An address outside
    // our origin and a path without an asset both end in the same not-found error, so the request
    // is always finished, as WebKit expects.
    static void on_app_request(WebKitURISchemeRequest* request, gpointer) {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const char* path = webkit_uri_scheme_request_get_path(request);
        std::string asset_path = uri && is_app_uri(uri) ? page_asset_path(path ? path : "/") : std::string();
        const EmbeddedAsset* asset = asset_path.empty() ? nullptr : find_asset(asset_path);
        if (!asset) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        // The stream reads the asset in place, without a copy or a free function, so the data has
        // to outlive the response.
        GInputStream* stream = g_memory_input_stream_new_from_data(asset->data, static_cast<gssize>(asset->size), nullptr);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->size));
        std::string_view mime = mime_type_for(asset_path);
        // The response wants the bare type and the header the full one: "text/html; charset=utf-8"
        // is cut to "text/html" here. The cut form is also what the comparison for the security
        // policy below relies on.
        std::string type(mime.substr(0, mime.find(';')));
        webkit_uri_scheme_response_set_content_type(response, type.c_str());
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", std::string(mime).c_str());
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        if (type == "text/html") {
            soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    }

    // Returning TRUE means that the decision has been taken here; other kinds, such as response
    // decisions, return FALSE and keep WebKit's default.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string target = uri ? uri : "";
        // Only navigation inside the current window may go ahead. A request for a new window is
        // refused even for our own origin, since there is just one window.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(target)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Any other origin stays out of the window. A link the user followed
        // goes to the desktop when it is a web, mail or phone link.
        bool followed = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
        // A script that redirects the page elsewhere is not a followed link, so it opens nothing
        // outside; the navigation is ignored in either case.
        if (followed && is_allowed_external_url(target)) static_cast<Impl*>(data)->self.open_external(target);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // --- files dragged from the desktop -----------------------------------
    // Drags that carry files are the page's to hear of, as "file-drop" events
    // with native paths; WebKit never sees them, so it never navigates to a
    // dropped file. Other drags (text, the page's own) stay WebKit's.

    static bool carries_files(GtkWidget* widget, GdkDragContext* context) {
        // Builds a temporary list of the URI targets and asks GTK whether the drag offers one of
        // them.
        GtkTargetList* files = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_uri_targets(files, 0);
        const bool found = gtk_drag_dest_find_target(widget, context, files) != GDK_NONE;
        gtk_target_list_unref(files);
        return found;
    }

    // Goes through the event queue like other events, so the page receives drag events in order
    // with the rest and host listeners hear them too.
    void send_file_drop(std::string_view kind, const std::vector<std::string>& paths = {}) {
        (void)self.emit(kFileDropEvent, file_drop_payload(kind, paths));
    }

    static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
        if (!carries_files(widget, context)) return FALSE;
        auto* impl = static_cast<Impl*>(data);
        // Since TRUE keeps WebKit's own handler from running, the status has to be set here, or
        // the desktop would show that a drop is not possible.
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        // The first motion is reported as "enter" and later ones as "over", until a leave resets
        // the flag.
        impl->send_file_drop(impl->file_drag_inside ? "over" : "enter");
        impl->file_drag_inside = true;
        return TRUE;
    }

    // GTK also sends drag-leave just before a drop, so the page sees enter, over, leave, drop, and
    // the flag is already cleared when the drop comes.
    static void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        if (!impl->file_drag_inside) return;
        impl->file_drag_inside = false;
        impl->send_file_drop("leave");
        // This signal has no return value that could end it, so the emission is stopped by hand;
        // otherwise WebKit would get the leave of a drag it never saw enter.
        g_signal_stop_emission_by_name(widget, "drag-leave");
    }

    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
        if (!carries_files(widget, context)) return FALSE;
        GtkTargetList* files = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_uri_targets(files, 0);
        GdkAtom target = gtk_drag_dest_find_target(widget, context, files);
        gtk_target_list_unref(files);
        // The data comes later, in on_drag_data_received. TRUE accepts the drop, which obliges
        // that handler to call gtk_drag_finish.
        gtk_drag_get_data(widget, context, target, time);
        return TRUE;
    }

    static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                                      guint, guint time, gpointer data) {
        gchar** uris = gtk_selection_data_get_uris(selection);
        if (!uris) return;  // not a file drop: WebKit's
        std::vector<std::string> paths;
        for (gchar** uri = uris; *uri; ++uri) {
            // A URI that is not a local file has no path and is skipped. If none is left, the page
            // still gets a "drop" with an empty list, and the source is told that the drop failed.
            if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                paths.emplace_back(path);
                g_free(path);
            }
        }
        g_strfreev(uris);
        static_cast<Impl*>(data)->send_file_drop("drop", paths);
        // The FALSE tells the source not to delete its files, as the drop is a copy.
        gtk_drag_finish(context, !paths.empty(), FALSE, time);
        g_signal_stop_emission_by_name(widget, "drag-data-received");
    }

    // --- window ------------------------------------------------------------

    static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
        // The web view sees each key first; WebKit hands back the keys the page
        // left alone, and only those reach the menu's accelerators.
        GtkWindow* window = GTK_WINDOW(widget);
        if (gtk_window_propagate_key_event(window, event)) return TRUE;
        // WebKit leaves undo and redo to us: in a text field they belong to the
        // field, so Ctrl+Z undoes the typing, not the project.
        auto* impl = static_cast<Impl*>(data);
        // Both conditions are needed: the flag holds what the page last said about its own focus,
        // while GTK's focus may since have moved from the view to another widget.
        if (impl->text_field_focused && impl->view && gtk_widget_has_focus(GTK_WIDGET(impl->view))) {
            // The mask removes Caps Lock and Num Lock, and the key is lowered because Shift
            // delivers Z. Ctrl+Shift+Z is thus compared as Ctrl+Shift with z and gives redo.
            guint mods = event->state & gtk_accelerator_get_default_mod_mask();
            guint key = gdk_keyval_to_lower(event->keyval);
            const char* command = nullptr;
            if (mods == GDK_CONTROL_MASK && key == GDK_KEY_z) command = WEBKIT_EDITING_COMMAND_UNDO;
            if ((mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_z) ||
                (mods == GDK_CONTROL_MASK && key == GDK_KEY_y))
                command = WEBKIT_EDITING_COMMAND_REDO;
            if (command) {
                webkit_web_view_execute_editing_command(impl->view, command);
                return TRUE;
            }
        }
        if (gtk_window_activate_key(window, event)) return TRUE;
        return FALSE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<Impl*>(data)->close_requested();
        return TRUE;  // the window goes when the loop ends, not before
    }

    // Both the window's close button and request_close end here. A listener can veto by setting
    // prevent_close. The state is saved before request_exit, because that clears window_open,
    // which the file records as the window's visibility. A failed save is only printed and does
    // not keep the window open.
    void close_requested() {
        if (ended || !window) return;
        WindowEvent event;
        event.kind = WindowEvent::Kind::CloseRequested;
        self.dispatch_window_event(event);
        if (event.prevent_close) return;
        if (auto saved = self.save_window_state(); !saved) {
            fmt::print(stderr, "[Window State] Failed to save window state: {}\n", saved.error());
        }
        self.request_exit(0);
    }

    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
        static_cast<Impl*>(data)->geometry_changed();
        // FALSE lets GTK go on with its own handling of the event.
        return FALSE;
    }

    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        std::lock_guard lock(impl->mutex);
        // These flags decide in geometry_changed whether a size counts as the window's normal one.
        impl->state.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        impl->state.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        return FALSE;
    }

    // Reads the geometry from GTK, stores it under the mutex and tells the listeners after the
    // lock is released. A listener that asks for window_metrics takes the same mutex, so
    // dispatching under the lock would hang.
    void geometry_changed() {
        if (!window) return;
        int w = 0, h = 0, x = 0, y = 0;
        gtk_window_get_size(GTK_WINDOW(window), &w, &h);
        // On Wayland GTK cannot know the position; what it reports is what we keep.
        gtk_window_get_position(GTK_WINDOW(window), &x, &y);
        WindowMetrics m;
        m.scale_factor = gtk_widget_get_scale_factor(window);
        m.inner_width = static_cast<std::uint32_t>(std::max(w, 0));
        m.inner_height = static_cast<std::uint32_t>(std::max(h, 0));
        // Without a GDK window there is no frame to measure, so the outer size starts out equal to
        // the inner one.
        m.outer_width = m.inner_width;
        m.outer_height = m.inner_height;
        m.x = x;
        m.y = y;
        if (GdkWindow* gdk = gtk_widget_get_window(window)) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            m.outer_width = static_cast<std::uint32_t>(std::max(frame.width, 0));
            m.outer_height = static_cast<std::uint32_t>(std::max(frame.height, 0));
            if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window), gdk))
                m.monitor_scale_factor = gdk_monitor_get_scale_factor(monitor);
        }
        bool resized, moved;
        WindowEvent event;
        {
            std::lock_guard lock(mutex);
            resized = m.inner_width != metrics.inner_width || m.inner_height != metrics.inner_height;
            moved = m.x != metrics.x || m.y != metrics.y;
            metrics = m;
            // While the window is maximized or full screen, `state` keeps the last normal
            // geometry, so the next start can restore that and not the size of the screen.
            // `metrics` always follows the actual window.
            if (!state.maximized && !state.fullscreen) {
                state.width = m.inner_width;
                state.height = m.inner_height;
                // Moving from (100, 80) to (120, 80) keeps (100, 80) as the previous position; a
                // mere resize leaves the previous position alone.
                if (moved) {
                    state.prev_x = state.x;
                    state.prev_y = state.y;
                }
                state.x = m.x;
                state.y = m.y;
            }
            event.width = m.inner_width;
            event.height = m.inner_height;
            event.x = m.x;
            event.y = m.y;
        }
        // One configure event may give both notices, the size first; the same event object is
        // reused with only its kind changed.
        if (resized) {
            event.kind = WindowEvent::Kind::Resized;
            self.dispatch_window_event(event);
        }
        if (moved) {
            event.kind = WindowEvent::Kind::Moved;
            self.dispatch_window_event(event);
        }
    }

    // --- menu --------------------------------------------------------------

    static void on_menu_activate(GtkMenuItem* item, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        const char* raw = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "ferrovanta-id"));
        if (!raw) return;
        std::string id(raw);
        // GTK has already flipped the mark when this handler runs, so the new state is copied into
        // the model. The lock ends with this block, before the listeners are called, since they
        // may change the menu themselves.
        if (GTK_IS_CHECK_MENU_ITEM(item)) {
            bool checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
            std::lock_guard lock(impl->mutex);
            if (MenuItem* m = impl->menu ? find_menu_item(*impl->menu, id) : nullptr) m->checked = checked;
        }
        impl->self.dispatch_menu_event(id);
    }

    // Builds the widget for one model item, and a submenu with its children by recursion.
    // Separators return early and have neither id nor handler. Submenus get no handler either, but
    // are registered, so their label and enabled state can still be changed.
    GtkWidget* make_menu_item(const MenuItem& item) {
        GtkWidget* w = nullptr;
        switch (item.kind) {
            case MenuItem::Kind::Separator:
                return gtk_separator_menu_item_new();
            case MenuItem::Kind::Submenu: {
                w = gtk_menu_item_new_with_label(item.label.c_str());
                GtkWidget* sub = gtk_menu_new();
                gtk_menu_set_accel_group(GTK_MENU(sub), accel);
                for (const auto& child : item.children) gtk_menu_shell_append(GTK_MENU_SHELL(sub), make_menu_item(child));
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
                break;
            }
            case MenuItem::Kind::Check:
                w = gtk_check_menu_item_new_with_label(item.label.c_str());
                // Before the handler is connected: setting the state emits "activate".
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), item.checked);
                break;
            case MenuItem::Kind::Normal:
                w = gtk_menu_item_new_with_label(item.label.c_str());
                break;
        }
        gtk_widget_set_sensitive(w, item.enabled);
        if (auto text = gtk_accelerator_text(item.accelerator)) {
            guint key = 0;
            GdkModifierType mods{};
            gtk_accelerator_parse(text->c_str(), &key, &mods);
            // Key 0 means that GTK could not parse the text; the item then simply has no shortcut.
            if (key != 0) gtk_widget_add_accelerator(w, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
        }
        MenuWidget ref{w, 0};
        if (item.kind != MenuItem::Kind::Submenu) {
            // The widget owns this copy of the id and frees it when it goes, so the handler does
            // not depend on the model that the item was built from.
            g_object_set_data_full(G_OBJECT(w), "ferrovanta-id", g_strdup(item.id.c_str()), g_free);
            ref.handler = g_signal_connect(w, "activate", G_CALLBACK(on_menu_activate), this);
        }
        // Items without an id cannot be addressed later. If two items share an id, the one built
        // last is the one that updates reach.
        if (!item.id.empty()) menu_widgets[item.id] = ref;
        return w;
    }

    void rebuild_menu() {
        std::optional<MenuModel> model;
        {
            std::lock_guard lock(mutex);
            // Cleared in the same locked section that copies the model: a set_menu arriving after
            // the copy then schedules a new rebuild and is not lost.
            menu_rebuild_scheduled = false;
            model = menu;
        }
        // Before the window exists the model is merely kept; open_window calls this again once
        // there is a box to put the bar in.
        if (!window) return;
        if (menubar) gtk_widget_destroy(menubar);
        menubar = nullptr;
        // The entries point to widgets of the bar just destroyed, so they must go before anything
        // looks one up.
        menu_widgets.clear();
        // A new accelerator group replaces the old one, so shortcuts of items that no longer exist
        // stop working.
        if (accel) {
            gtk_window_remove_accel_group(GTK_WINDOW(window), accel);
            g_object_unref(accel);
        }
        accel = gtk_accel_group_new();
        gtk_window_add_accel_group(GTK_WINDOW(window), accel);
        if (!model) return;
        menubar = gtk_menu_bar_new();
        for (const auto& top : *model) gtk_menu_shell_append(GTK_MENU_SHELL(menubar), make_menu_item(top));
        gtk_box_pack_start(GTK_BOX(box), menubar, FALSE, FALSE, 0);
        // The web view is already packed when the bar is rebuilt, so the bar is moved to the first
        // place explicitly.
        gtk_box_reorder_child(GTK_BOX(box), menubar, 0);
        gtk_widget_show_all(menubar);
    }

    // Runs `change` on the item's widget, on the main thread, when it exists.
    void update_widget(std::string id, std::function<void(MenuWidget&)> change) {
        // The widget is looked up when the change runs, not when it is asked for. If a menu
        // rebuild comes in between, the change reaches the new widget, or none if the item is
        // gone.
        auto apply = [this, id = std::move(id), change = std::move(change)] {
            auto it = menu_widgets.find(id);
            if (it != menu_widgets.end()) change(it->second);
        };
        if (std::this_thread::get_id() == main_thread) apply();
        else post(std::move(apply));
    }
};

// Call it before any other GTK use. The environment variable has to be set before WebKit starts,
// as it is read there and inherited by its processes.
bool init_desktop_toolkit(int& argc, char**& argv) {
    // WebKit's DMA-BUF renderer needs a GPU render node; without one (a virtual
    // display, many VMs) the page is laid out but never shown. The shared-memory
    // path then draws the same page, WebGL included.
    std::error_code ec;
    bool render_node = false;
    // With the error code, a missing /dev/dri gives an empty range and no exception, and so counts
    // as having no render node.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().starts_with("renderD")) render_node = true;
    }
    // FALSE keeps a value that the user has already set.
    if (!render_node) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    return gtk_init_check(&argc, &argv);
}

DesktopShell::DesktopShell(DesktopOptions options) : impl_(std::make_unique<Impl>(*this, std::move(options))) {}

DesktopShell::~DesktopShell() = default;

// Builds everything in the order the parts need each other: web context and scheme, message
// handlers, view, window, menu, and the page load last, so that no request or message arrives
// before its handler is connected. A second call while the window exists is refused.
Result<void> DesktopShell::open_window() {
    Impl& d = *impl_;
    if (d.window) return Err("the window is already open");

    auto saved = read_window_state_file(d.options.data_dir / kWindowStateFileName);
    std::optional<WindowState> restored;
    // A file that cannot be read or has no "main" entry leaves `restored` empty, and the window
    // opens with the default state.
    if (saved) {
        if (auto it = saved->find("main"); it != saved->end()) restored = it->second;
    }

    // Local storage and the rest of the page's site data live with the
    // program's data, so they survive a restart.
    auto site = d.options.data_dir / "webview";
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", (site / "data").c_str(), "base-cache-directory", (site / "cache").c_str(), nullptr);
    d.context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    webkit_web_context_register_uri_scheme(d.context, "app", Impl::on_app_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(d.context);
    // Treated as secure, the scheme gives the page the browser features that are limited to secure
    // origins.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the name is registered, so that no message can come in while nobody
    // listens.
    g_signal_connect(content, "script-message-received::ferrovanta", G_CALLBACK(Impl::on_script_message), &d);
    webkit_user_content_manager_register_script_message_handler(content, "ferrovanta");
    g_signal_connect(content, "script-message-received::ferrovantaFocus", G_CALLBACK(Impl::on_focus_message), &d);
    webkit_user_content_manager_register_script_message_handler(content, "ferrovantaFocus");
    // Injected at document start, so its focus listeners are in place before the page creates or
    // focuses a field.
    WebKitUserScript* focus_script =
        webkit_user_script_new(kFocusScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, focus_script);
    webkit_user_script_unref(focus_script);

    d.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", d.context, "user-content-manager", content, nullptr));
    d.content = content;  // our reference, released after our handlers are gone
    WebKitSettings* settings = webkit_web_view_get_settings(d.view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, TRUE);
    // Handlers connected here run before the view's own, which lets them take a navigation or a
    // file drag away from WebKit.
    g_signal_connect(d.view, "decide-policy", G_CALLBACK(Impl::on_decide_policy), &d);
    g_signal_connect(d.view, "drag-motion", G_CALLBACK(Impl::on_drag_motion), &d);
    g_signal_connect(d.view, "drag-leave", G_CALLBACK(Impl::on_drag_leave), &d);
    g_signal_connect(d.view, "drag-drop", G_CALLBACK(Impl::on_drag_drop), &d);
    g_signal_connect(d.view, "drag-data-received", G_CALLBACK(Impl::on_drag_data_received), &d);

    d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    {
        std::lock_guard lock(d.mutex);
        gtk_window_set_title(GTK_WINDOW(d.window), d.title.c_str());
        // Set before the window is shown, so the first geometry events compare against the
        // restored state and not the defaults.
        if (restored) d.state = *restored;
        d.window_open = true;
    }
    // The normal size is given even if the window is maximized just below, so that leaving the
    // maximized state returns to it.
    gtk_window_set_default_size(GTK_WINDOW(d.window), static_cast<gint>(d.state.width), static_cast<gint>(d.state.height));
    if (restored) {
        gtk_window_move(GTK_WINDOW(d.window), restored->x, restored->y);
        gtk_window_set_decorated(GTK_WINDOW(d.window), restored->decorated);
        if (restored->maximized) gtk_window_maximize(GTK_WINDOW(d.window));
        if (restored->fullscreen) gtk_window_fullscreen(GTK_WINDOW(d.window));
    }
    d.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(d.window), d.box);
    gtk_box_pack_end(GTK_BOX(d.box), GTK_WIDGET(d.view), TRUE, TRUE, 0);
    g_signal_connect(d.window, "delete-event", G_CALLBACK(Impl::on_delete), &d);
    g_signal_connect(d.window, "configure-event", G_CALLBACK(Impl::on_configure), &d);
    g_signal_connect(d.window, "window-state-event", G_CALLBACK(Impl::on_window_state), &d);
    g_signal_connect(d.window, "key-press-event", G_CALLBACK(Impl::on_key_press), &d);
    // Comes before show_all, and also creates the accelerator group when no menu has been set yet.
    d.rebuild_menu();
    gtk_widget_show_all(d.window);
    gtk_widget_grab_focus(GTK_WIDGET(d.view));
    webkit_web_view_load_uri(d.view, (std::string(kAppStartUri) + d.options.start_query).c_str());
    return {};
}

// Blocks until request_exit. If the exit was asked for before this call, the loop is skipped and
// the code returned at once.
int DesktopShell::run() {
    if (!impl_->ended) {
        impl_->running = true;
        gtk_main();
        impl_->running = false;
    }
    return impl_->exit_code;
}

// Only queues the event; it is sent when the main loop drains the queue.
Result<void> DesktopShell::emit(std::string_view event, std::optional<std::string> payload_json) {
    return impl_->queue.push(event, std::move(payload_json));
}

// Success means that the task is queued, not that it has run; even on the main thread it runs
// after the caller returns to the loop.
Result<void> DesktopShell::run_on_main(std::function<void()> task) {
    if (impl_->ended) return Err("the main loop has ended");
    impl_->post(std::move(task));
    return {};
}

bool DesktopShell::on_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

bool DesktopShell::main_window_exists() const {
    std::lock_guard lock(impl_->mutex);
    // Turns false at request_exit, although the widgets live on until the shell is destroyed.
    return impl_->window_open;
}

// The title is stored first, so one set before the window opens is picked up by open_window, and
// title() gives the new text at once, ahead of the widget.
void DesktopShell::set_title(std::string title) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->title = title;
    }
    impl_->post([d = impl_.get(), title = std::move(title)] {
        if (d->window) gtk_window_set_title(GTK_WINDOW(d->window), title.c_str());
    });
}

std::string DesktopShell::title() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->title;
}

void DesktopShell::set_menu(MenuModel menu) {
    bool schedule;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->menu = std::move(menu);
        // Several calls before the rebuild share one task: the flag is already set, and the task
        // copies whichever model is stored last.
        schedule = !impl_->menu_rebuild_scheduled;
        impl_->menu_rebuild_scheduled = true;
    }
    // Always from an idle callback: the caller may be a menu item's own handler,
    // and destroying that item under it would crash GTK.
    if (schedule) impl_->post([d = impl_.get()] { d->rebuild_menu(); });
}

std::optional<MenuModel> DesktopShell::menu() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->menu;
}

// False means that there is no menu or no such item. True means that the model has changed; the
// widget follows at once on the main thread and otherwise in a posted task. The lock is released
// before the widget is touched, because GTK may call back into code that takes it.
bool DesktopShell::set_menu_item_label(std::string_view id, std::string label) {
    {
        std::lock_guard lock(impl_->mutex);
        MenuItem* item = impl_->menu ? find_menu_item(*impl_->menu, id) : nullptr;
        if (!item) return false;
        item->label = label;
    }
    impl_->update_widget(std::string(id), [label = std::move(label)](Impl::MenuWidget& w) {
        gtk_menu_item_set_label(GTK_MENU_ITEM(w.widget), label.c_str());
    });
    return true;
}

bool DesktopShell::set_menu_item_enabled(std::string_view id, bool enabled) {
    {
        std::lock_guard lock(impl_->mutex);
        MenuItem* item = impl_->menu ? find_menu_item(*impl_->menu, id) : nullptr;
        if (!item) return false;
        // The model is changed as well as the widget, so a later rebuild keeps the setting.
        item->enabled = enabled;
    }
    impl_->update_widget(std::string(id), [enabled](Impl::MenuWidget& w) { gtk_widget_set_sensitive(w.widget, enabled); });
    return true;
}

// Updates the model's mark, then the widget without raising a menu event. For an item that is not
// a check item, the widget is left alone.
bool DesktopShell::set_menu_item_checked(std::string_view id, bool checked) {
    {
        std::lock_guard lock(impl_->mutex);
        MenuItem* item = impl_->menu ? find_menu_item(*impl_->menu, id) : nullptr;
        if (!item) return false;
        item->checked = checked;
    }
    impl_->update_widget(std::string(id), [checked](Impl::MenuWidget& w) {
        if (!GTK_IS_CHECK_MENU_ITEM(w.widget)) return;
        // Blocked: setting the state emits "activate", which is the user's choice only.
        if (w.handler) g_signal_handler_block(w.widget, w.handler);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w.widget), checked);
        if (w.handler) g_signal_handler_unblock(w.widget, w.handler);
    });
    return true;
}

// Returns at once; the answer comes later on the main thread. Only the OK button gives true, while
// Cancel and closing the box both give false.
void DesktopShell::show_message_box(MessageBoxRequest request, std::function<void(bool ok)> on_answer) {
    impl_->post([request = std::move(request), on_answer = std::move(on_answer)] {
        GtkMessageType type = request.icon == MessageBoxRequest::Icon::Info      ? GTK_MESSAGE_INFO
                              : request.icon == MessageBoxRequest::Icon::Warning ? GTK_MESSAGE_WARNING
                                                                                 : GTK_MESSAGE_ERROR;
        GtkButtonsType buttons = request.buttons == MessageBoxRequest::Buttons::Ok ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL;
        // The text goes in as an argument of "%s", so a percent sign in it is not taken for a
        // format.
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons, "%s",
                                                   request.text.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
        // The signal connection owns this copy and deletes it through its destroy function when
        // the dialog goes.
        auto* callback = new std::function<void(bool)>(on_answer);
        g_signal_connect_data(
            dialog, "response",
            G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                auto* cb = static_cast<std::function<void(bool)>*>(data);
                // The box is closed before the callback runs, so a callback that opens another one
                // does not leave the two on screen together.
                gtk_widget_destroy(GTK_WIDGET(d));
                (*cb)(response == GTK_RESPONSE_OK);
            }),
            callback, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
            G_CONNECT_DEFAULT);
        // Not modal: no nested loop, so whoever asked holds nothing while the user thinks.
        gtk_widget_show(dialog);
    });
}

// Returns at once and answers on the main thread with the chosen paths, or with nothing if the
// user cancels. Several files can be chosen only when opening.
void DesktopShell::show_file_dialog(FileDialogRequest request,
                                    std::function<void(std::optional<std::vector<std::string>>)> on_answer) {
    impl_->post([d = impl_.get(), request = std::move(request), on_answer = std::move(on_answer)] {
        bool save = request.kind == FileDialogRequest::Kind::Save;
        // A native chooser is not a widget owned by a parent: the reference created here lasts
        // until the response handler releases it.
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            request.title.c_str(), d->window ? GTK_WINDOW(d->window) : nullptr,
            save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_select_multiple(fc, !save && request.multiple);
        if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
        for (const auto& f : request.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, case_blind_pattern(ext).c_str());
            gtk_file_chooser_add_filter(fc, filter);
        }
        if (!request.default_path.empty()) {
            std::filesystem::path p(request.default_path);
            std::error_code ec;
            // For "/plans/yard.fvx", a save dialog opens in /plans with the name yard.fvx filled
            // in, while an open dialog selects the file if it exists. A path that is itself a
            // directory is just opened, and a parent that does not exist is ignored.
            if (std::filesystem::is_directory(p, ec)) {
                gtk_file_chooser_set_current_folder(fc, p.c_str());
            } else {
                if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
                    gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
                if (save) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
                else if (std::filesystem::exists(p, ec)) gtk_file_chooser_set_filename(fc, p.c_str());
            }
        }
        using Answer = std::function<void(std::optional<std::vector<std::string>>)>;
        g_signal_connect_data(
            chooser, "response",
            G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                std::optional<std::vector<std::string>> paths;
                if (response == GTK_RESPONSE_ACCEPT) {
                    paths.emplace();
                    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                    for (GSList* n = names; n; n = n->next) paths->emplace_back(static_cast<char*>(n->data));
                    g_slist_free_full(names, g_free);
                    // Accepting without any usable file name counts as a cancel, so a caller that
                    // gets a list can rely on at least one path.
                    if (paths->empty()) paths.reset();
                }
                // Copied out first, because releasing the dialog on the next line also deletes the
                // stored callback.
                Answer answer = *static_cast<Answer*>(data);
                g_object_unref(dialog);  // drops the handler's data too
                answer(std::move(paths));
            }),
            new Answer(on_answer), +[](gpointer data, GClosure*) { delete static_cast<Answer*>(data); },
            G_CONNECT_DEFAULT);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
}

// Hands a link or a path to the desktop's default program. A failure is only logged, since the
// caller has long returned by then.
void DesktopShell::open_external(std::string url_or_path) {
    impl_->post([target = std::move(url_or_path), log = impl_->options.log] {
        std::string uri = target;
        // Text that is not an allowed link is taken as a file path and turned into a file URI, so
        // an address with another scheme is never launched as such.
        if (!is_allowed_external_url(target)) {
            GFile* file = g_file_new_for_path(target.c_str());
            gchar* file_uri = g_file_get_uri(file);
            uri = file_uri;
            g_free(file_uri);
            g_object_unref(file);
        }
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
            log->message(Severity::Warning, fmt::format("Cannot open {}: {}", target, error ? error->message : "?"),
                         "System");
            if (error) g_error_free(error);
        }
    });
}

// A directory is opened itself, anything else through its parent: "/a/b.txt" opens "/a". The file
// is not selected there.
void DesktopShell::reveal_item_in_dir(std::string path) {
    std::filesystem::path p(path);
    std::error_code ec;
    open_external(std::filesystem::is_directory(p, ec) ? p.string() : p.parent_path().string());
}

std::optional<WindowMetrics> DesktopShell::window_metrics() const {
    std::lock_guard lock(impl_->mutex);
    // Empty before the window opens and again once an exit has been asked for.
    if (!impl_->window_open) return std::nullopt;
    return impl_->metrics;
}

bool DesktopShell::set_inner_size(double width, double height) {
    // The limits also guard the conversion below: NaN and infinities are refused, and the largest
    // value accepted, 100000, fits a gint.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 || width > 1e5 || height > 1e5)
        return false;
    if (!main_window_exists() || impl_->ended) return false;
    // Rounded to whole units, so 800.5 becomes 801. True only says that the request was queued;
    // the size really reached is known after the window's configure event.
    impl_->post([d = impl_.get(), w = static_cast<gint>(std::lround(width)), h = static_cast<gint>(std::lround(height))] {
        if (d->window) gtk_window_resize(GTK_WINDOW(d->window), w, h);
    });
    return true;
}

// Takes the same way as the close button, so listeners can still veto; request_exit cannot be
// vetoed.
void DesktopShell::request_close() {
    impl_->post([d = impl_.get()] { d->close_requested(); });
}

namespace {

// The page's paper as the print operation's page setup: the web view lays the
// print out on it, whatever size the page's own print style names.
GtkPageSetup* page_setup_for(const PrintPaper& paper) {
    // The caller owns the returned setup. Width and height describe the sheet upright and the
    // orientation turns it: 210 by 297 mm in landscape gives a page 297 mm wide.
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* size = gtk_paper_size_new_custom(paper.name.c_str(), paper.name.c_str(), paper.width_mm, paper.height_mm, GTK_UNIT_MM);
    gtk_page_setup_set_paper_size(setup, size);
    gtk_paper_size_free(size);
    gtk_page_setup_set_orientation(setup, paper.landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup, paper.margin_mm, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, paper.margin_mm, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, paper.margin_mm, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, paper.margin_mm, GTK_UNIT_MM);
    return setup;
}

}  // namespace

// With print_to_file set, the page is printed to a PDF without asking; otherwise the print dialog
// opens. Without `paper`, the page setup is left to WebKit's default.
void DesktopShell::print_page(const std::optional<PrintPaper>& paper) {
    impl_->post([d = impl_.get(), paper] {
        if (!d->view) return;
        WebKitPrintOperation* op = webkit_print_operation_new(d->view);
        GtkPrintSettings* settings = gtk_print_settings_new();
        // A plan printed at actual size must not be shrunk to the printer's margins.
        gtk_print_settings_set_scale(settings, 100);
        if (paper) {
            GtkPageSetup* setup = page_setup_for(*paper);
            webkit_print_operation_set_page_setup(op, setup);
            g_object_unref(setup);
        }
        const std::filesystem::path& file = d->options.print_to_file;
        if (!file.empty()) {
            gtk_print_settings_set_printer(settings, "Print to File");
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
            // The path has to be absolute, as GLib makes no URI from a relative one.
            gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
            gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
            g_free(uri);
            webkit_print_operation_set_print_settings(op, settings);
            g_object_unref(settings);
            // The print runs on after this call: the operation lets itself go when it ends.
            g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* self, gpointer) { g_object_unref(self); }), nullptr);
            webkit_print_operation_print(op);
            return;
        }
        webkit_print_operation_set_print_settings(op, settings);
        g_object_unref(settings);
        // Returns when the dialog is closed, after which our reference is no longer needed.
        webkit_print_operation_run_dialog(op, d->window ? GTK_WINDOW(d->window) : nullptr);
        g_object_unref(op);
    });
}

// Copies the state under the mutex and writes the file after releasing it, so a slow disk does not
// hold up the window's handlers. The visibility is taken from window_open at this moment.
Result<void> DesktopShell::save_window_state() {
    WindowState state;
    {
        std::lock_guard lock(impl_->mutex);
        state = impl_->state;
        state.visible = impl_->window_open;
    }
    return write_window_state_file(impl_->options.data_dir / kWindowStateFileName, {{"main", state}});
}

void DesktopShell::request_exit(int code) {
    // The first call wins: later ones return here, and their codes are ignored.
    if (impl_->ended.exchange(true)) return;
    // Stored before the quit is posted, so run finds the code when the loop ends.
    impl_->exit_code = code;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->window_open = false;
    }
    // Posted without the `alive` check: the task uses nothing of the shell, and the level test
    // makes it harmless when no loop is running.
    post_to_main([] {
        if (gtk_main_level() > 0) gtk_main_quit();
    });
}

// Evaluates `script` in the page and passes on its result as JSON text, or an error if the script
// throws or there is no view. If the shell is destroyed before the posted task runs, `done` is not
// called.
void DesktopShell::run_javascript(std::string script, std::function<void(Result<std::string>)> done) {
    impl_->post([d = impl_.get(), script = std::move(script), done = std::move(done)] {
        if (!d->view) return done(Err("no web view"));
        using Done = std::function<void(Result<std::string>)>;
        webkit_web_view_evaluate_javascript(
            d->view, script.c_str(), -1, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* res, gpointer data) {
                // Takes back the callback allocated for this call, so it is freed on both the
                // error and the success path.
                std::unique_ptr<Done> cb(static_cast<Done*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
                if (!value) {
                    std::string message = error ? error->message : "script failed";
                    if (error) g_error_free(error);
                    return (*cb)(Err(message));
                }
                gchar* text = jsc_value_to_json(value, 0);
                // A result with no JSON form, such as undefined, gives no text and is reported as
                // "null".
                std::string out = text ? text : "null";
                g_free(text);
                g_object_unref(value);
                (*cb)(out);
            },
            new Done(done));
    });
}

// Replaces the page with the given text. Commands called from it pass the same origin check on the
// view's address as those of the normal page.
void DesktopShell::load_html(std::string html, std::string base_uri) {
    impl_->post([d = impl_.get(), html = std::move(html), base_uri = std::move(base_uri)] {
        if (d->view) webkit_web_view_load_html(d->view, html.c_str(), base_uri.c_str());
    });
}

// Reads the view directly and does not post, so it is for the main thread only. Empty when there
// is no view or nothing has been loaded.
std::string DesktopShell::current_uri() const {
    const char* uri = impl_->view ? webkit_web_view_get_uri(impl_->view) : nullptr;
    return uri ? uri : "";
}

}  // namespace ferrovanta
