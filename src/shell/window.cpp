#include "shell/window.h"

#include <epoxy/gl.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "router.h"
#include "shell/call_body.h"
#include "shell/host_platform.h"
#include "startup.h"
#include "support/assets/assets.h"
#include "support/crypto/wipe.h"
#include "support/host/manifest.h"
#include "support/host/start_scripts.h"
#include "support/host/update_service.h"

namespace dorvex::shell {

namespace {

namespace fs = std::filesystem;

constexpr const char* kScheme = "dorvex";
constexpr const char* kOrigin = "dorvex://localhost";
constexpr const char* kStartUri = "dorvex://localhost/";
// The page's background (slate-900 in ui/shell/styles.css): the window and the web view paint it
// until the page's first frame, so a start shows no black or white flash.
constexpr GdkRGBA kPageBackground{15 / 255.0, 23 / 255.0, 43 / 255.0, 1.0};
constexpr const char* kWindowCss = "window { background-color: rgb(15, 23, 43); }";

// Calls `due` once on the main loop after `delay`: the timer of the answers kept in parts.
void call_later(std::chrono::milliseconds delay, std::function<void()> due) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer f) -> gboolean {
            (*static_cast<std::function<void()>*>(f))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(due)), [](gpointer f) { delete static_cast<std::function<void()>*>(f); });
}

// What the application context thread builds before the window exists.
struct AppContext {
    std::span<const EmbeddedAsset> assets;
    std::vector<guint8> icon_rgba;  // 32 × 32 RGBA window icon
};

struct Shell {
    AppContext context;
    fs::path data_dir;
    fs::path executable;  // resolved at start-up: an update's rename makes /proc/self/exe stale
    std::unique_ptr<UpdateService> updater;
    std::unique_ptr<AppState> state;
    std::unique_ptr<CommandDispatcher> dispatcher;
    std::unique_ptr<WindowHost> host;
    std::unique_ptr<Router> router;
    AnswerParts parts{AnswerParts::kPartSize, call_later};
    std::vector<std::string> argv;  // to relaunch with
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool trace_ipc = false;
    bool trace_menu = false;
};

// The application icon, drawn rather than loaded: nothing is read from disk at run time.
std::vector<guint8> draw_icon() {
    std::vector<guint8> px(32 * 32 * 4, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            guint8* p = &px[(y * 32 + x) * 4];
            bool corner = (x < 3 || x > 28) && (y < 3 || y > 28);
            bool mark = ((x >= 9 && x <= 12) && (y >= 7 && y <= 24)) || ((y >= 7 && y <= 10) && (x >= 9 && x <= 18)) ||
                        ((y >= 21 && y <= 24) && (x >= 9 && x <= 18)) || ((x >= 19 && x <= 22) && (y >= 10 && y <= 21));
            p[0] = mark ? 255 : 30;
            p[1] = mark ? 255 : 58;
            p[2] = mark ? 255 : 138;
            p[3] = corner ? 0 : 255;
        }
    return px;
}

void* build_context(void* out) {
    auto* ctx = static_cast<AppContext*>(out);
    ctx->assets = embedded_assets();
    ctx->icon_rgba = draw_icon();
    return nullptr;
}

// Builds the application context on a thread with an 8 MiB stack and joins it.
bool build_context_on_thread(AppContext& ctx) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, build_context, &ctx);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        return false;
    }
    pthread_setname_np(thread, "context-create");
    pthread_join(thread, nullptr);
    if (ctx.assets.empty()) {
        std::fprintf(stderr, "the generated application context could not be built\n");
        return false;
    }
    return true;
}

void finish(WebKitURISchemeRequest* request, int status, const char* mime, std::string body,
            const std::string& next_part = {}) {
    // The stream takes the text itself: a long answer is not copied on the main loop.
    auto size = static_cast<gint64>(body.size());
    auto* owned = new std::string(std::move(body));
    auto* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer s) { delete static_cast<std::string*>(s); }, owned);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), mime);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Headers given here replace the response's own, the content type included; with nosniff a
    // stylesheet without it would be dropped.
    soup_message_headers_append(headers, "Content-Type", mime);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (!next_part.empty()) soup_message_headers_append(headers, AnswerParts::kNextHeader, next_part.c_str());
    if (status == 200 && std::strcmp(mime, "application/json") != 0) {
        // The page shows text that others wrote (CFDI names, SAT answers, list files): scripts,
        // styles and connections only from the page itself, no frames.
        soup_message_headers_append(headers, "Content-Security-Policy", app_manifest().content_security_policy.c_str());
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Only the application's own page, in its own origin, may call the core. WebKit sends no Origin
// on a same-origin POST to a custom scheme, but always a Referer (a forbidden header the page
// cannot forge); a cross-origin caller carries its own Origin, and one that hides its Referer
// gets nothing.
bool from_own_page(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!page || !g_str_has_prefix(page, kStartUri)) return false;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!headers) return false;
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    if (origin && std::strcmp(origin, kOrigin) != 0) return false;
    const char* referer = soup_message_headers_get_one(headers, "Referer");
    return referer && g_str_has_prefix(referer, kStartUri);
}

struct PendingReply {
    WebKitURISchemeRequest* request;  // one reference, dropped after answering
    bool ok;
    std::string json;
    std::string name;
    bool trace;
    AnswerParts* parts;  // set when the call asked for a long answer in parts
};

gboolean answer_on_main(gpointer data) {
    std::unique_ptr<PendingReply> p(static_cast<PendingReply*>(data));
    if (p->trace) std::fprintf(stderr, "ipc: %s -> %s\n", p->name.c_str(), p->ok ? "ok" : "error");
    if (p->ok && p->parts) {
        AnswerParts::Part part = p->parts->first(std::move(p->json));
        finish(p->request, 200, "application/json", std::move(part.text), part.next);
    } else {
        finish(p->request, p->ok ? 200 : 400, "application/json", std::move(p->json));
    }
    g_object_unref(p->request);
    return G_SOURCE_REMOVE;
}

bool wants_parts(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    return headers && soup_message_headers_get_one(headers, AnswerParts::kAskHeader) != nullptr;
}

// The answer of a call that streams its progress events: one JSON line per event, then the
// line {"ok": value} or {"err": value}. Written from whichever thread the host answers on, in
// order, into a socket whose other end WebKit reads as the response body; a page that left
// stops reading, and the writes then fail quietly (MSG_NOSIGNAL: no SIGPIPE).
class LineStream {
public:
    explicit LineStream(int fd) : m_fd(fd) {}
    ~LineStream() { close(); }
    void write(std::string line) {
        line.push_back('\n');
        std::lock_guard lock(m_mutex);
        std::string_view rest = line;
        while (m_fd >= 0 && !rest.empty()) {
            ssize_t n = ::send(m_fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            rest.remove_prefix(static_cast<size_t>(n));
        }
    }
    void close() {
        std::lock_guard lock(m_mutex);
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    std::mutex m_mutex;
    int m_fd;
};

bool wants_events(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* accept = headers ? soup_message_headers_get_one(headers, "Accept") : nullptr;
    return accept && std::strstr(accept, "application/x-ndjson") != nullptr;
}

// Answers at once with a body that the host fills as the operation runs; false when no socket.
bool route_streaming(Shell* shell, WebKitURISchemeRequest* request, const std::string& name, const std::string& body) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    GObjectPtr<GInputStream> in(g_unix_input_stream_new(fds[0], TRUE));
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(in.get(), -1));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), "application/x-ndjson");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/x-ndjson");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    auto out = std::make_shared<LineStream>(fds[1]);
    bool trace = shell->trace_ipc;
    shell->router->route(
        name, body,
        [out, name, trace](bool ok, std::string json) {
            if (trace) std::fprintf(stderr, "ipc: %s -> %s\n", name.c_str(), ok ? "ok" : "error");
            out->write(std::string(ok ? "{\"ok\":" : "{\"err\":") + json + "}");
            out->close();
        },
        [out](std::string json) { out->write(std::move(json)); });
    return true;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
    auto* shell = static_cast<Shell*>(user_data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (method && std::strcmp(method, "POST") == 0 && path.starts_with(AnswerParts::kNextPath)) {
        if (!from_own_page(request)) {
            finish(request, 403, "text/plain; charset=utf-8", "");
            return;
        }
        auto part = shell->parts.next(std::string_view(path).substr(AnswerParts::kNextPath.size()));
        if (!part) {
            finish(request, 404, "text/plain; charset=utf-8", "Not found");
            return;
        }
        finish(request, 200, "application/json", std::move(part->text), part->next);
        return;
    }
    if (method && std::strcmp(method, "POST") == 0 && g_str_has_prefix(path.c_str(), "/ipc/")) {
        if (!from_own_page(request)) {
            if (shell->trace_ipc) std::fprintf(stderr, "ipc: refused a call from outside the page\n");
            finish(request, 403, "text/plain; charset=utf-8", "");
            return;
        }
        char* decoded = g_uri_unescape_string(path.c_str() + 5, nullptr);
        std::string name = decoded ? decoded : "";
        g_free(decoded);
        CallBody read;
        if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
            read = read_call_body(in);
            g_object_unref(in);
        }
        if (read.status == CallBody::Status::TooLarge) {
            finish(request, 413, "text/plain; charset=utf-8", "Payload too large");
            return;
        }
        if (read.status == CallBody::Status::Failed) {
            finish(request, 400, "text/plain; charset=utf-8", "Bad request");
            return;
        }
        if (read.status == CallBody::Status::NoMemory) {
            finish(request, 400, "application/json", dump_json(Json(kCallBodyNoMemory)));
            return;
        }
        std::string& body = read.text;
        if (!wants_events(request) || !route_streaming(shell, request, name, body)) {
            g_object_ref(request);
            bool trace = shell->trace_ipc;
            AnswerParts* parts = wants_parts(request) ? &shell->parts : nullptr;
            // Commands answer from the core's workers (host operations may answer here, at once);
            // each answer hops to the main loop.
            shell->router->route(name, body, [request, name, trace, parts](bool ok, std::string json) {
                auto* p = new PendingReply{request, ok, std::move(json), name, trace, parts};
                g_main_context_invoke(nullptr, answer_on_main, p);
            });
        }
        // The body may hold the e.firma password; the dispatcher keeps its own copy.
        wipe_text(body);
        return;
    }
    if (method && std::strcmp(method, "GET") == 0) {
        if (const EmbeddedAsset* a = find_page_file(path)) {
            if (auto bytes = asset_bytes(*a)) {
                finish(request, 200, std::string(a->mime).c_str(), std::move(*bytes));
                return;
            }
        }
    }
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
}

// Navigation stays inside the page's own origin; new windows are never opened.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
        if (uri && g_str_has_prefix(uri, kStartUri)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    return FALSE;
}

// The web view's own menu offers what a browser does (Atrás, Adelante, Detener, Recargar, links,
// images, Inspect): a reload throws away what the page holds, a typed password among it. Only
// what fits where the menu was opened stays: editing in a text field, copying a selection. WebKit's
// "Insert Emoji" has no Spanish text, and inserting Unicode control characters means nothing in a
// tax form: both are left out. A menu with nothing left is not shown.
struct MenuEntry {
    WebKitContextMenuAction action;
    const char* name;  // for the trace
};
constexpr MenuEntry kMenuKept[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "cortar"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "copiar"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "pegar"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT, "pegar-texto"},
    {WEBKIT_CONTEXT_MENU_ACTION_DELETE, "borrar"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "seleccionar-todo"},
    {WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, "metodos-de-entrada"},
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, "ortografia"},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "ortografia"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "ortografia"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "ortografia"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR, "ortografia"},
};

const MenuEntry* kept_entry(WebKitContextMenuItem* item) {
    WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    for (const MenuEntry& e : kMenuKept)
        if (e.action == action) return &e;
    return nullptr;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    // The list is copied: removing an item changes the menu's own list.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    bool after_entry = false;  // a separator is kept only between two kept entries
    WebKitContextMenuItem* separator = nullptr;
    std::string trace;
    for (GList* l = items; l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (webkit_context_menu_item_is_separator(item)) {
            if (after_entry && !separator) {
                separator = item;
            } else {
                webkit_context_menu_remove(menu, item);
            }
            continue;
        }
        const MenuEntry* kept = kept_entry(item);
        if (!kept) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        trace += trace.empty() ? "" : " ";
        trace += kept->name;
        after_entry = true;
        separator = nullptr;
    }
    if (separator) webkit_context_menu_remove(menu, separator);
    g_list_free(items);
    bool empty = webkit_context_menu_get_n_items(menu) == 0;
    if (shell->trace_menu) std::fprintf(stderr, "menu: %s\n", empty ? "(ninguno)" : trace.c_str());
    return empty;  // TRUE: no menu at all
}

// The page's web process died (a crash, the memory limit): load the page again where it was,
// marked so the page says once that it was reloaded. A process that keeps dying right after each
// reload is left dead rather than restarted forever.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    static gint64 last = 0;
    static int quick = 0;
    gint64 now = g_get_monotonic_time();
    quick = now - last < 10 * G_USEC_PER_SEC ? quick + 1 : 0;
    last = now;
    std::fprintf(stderr, "dorvex: el proceso de la página terminó (%d)%s\n", static_cast<int>(reason),
                 quick >= 3 ? "; no se vuelve a cargar" : "; se vuelve a cargar");
    if (quick >= 3) return;
    const char* shown = webkit_web_view_get_uri(view);
    std::string uri = shown && g_str_has_prefix(shown, kStartUri) ? shown : kStartUri;
    uri = uri.substr(0, uri.find_first_of("?#")) + "?recargada";
    webkit_web_view_load_uri(view, uri.c_str());
}

// Without a GPU, GL is Mesa's software rasterizer. WebKit's compositor then draws each change of
// screen through it, compiling shaders on first use: under Xvfb the page stopped painting for
// 0.3-1 s on opening Facturas with a large list, and WebKit's own painting without it keeps every
// gap under about 120 ms. Asked of a window that is never shown: a GdkWindow that once had a GL
// context is painted through GL afterwards, and the page's window then showed nothing.
bool software_gl() {
    GtkWidget* probe = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_widget_realize(probe);
    GError* error = nullptr;
    GdkGLContext* gl = gdk_window_create_gl_context(gtk_widget_get_window(probe), &error);
    bool software = false;
    if (gl && gdk_gl_context_realize(gl, &error)) {
        gdk_gl_context_make_current(gl);
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        if (renderer) {
            for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer"})
                software = software || std::strstr(renderer, name) != nullptr;
            g_debug("GL: %s%s", renderer, software ? "; la página se dibuja sin compositor" : "");
        }
        gdk_gl_context_clear_current();
    }
    g_clear_error(&error);
    if (gl) g_object_unref(gl);
    gtk_widget_destroy(probe);
    return software;
}

void create_window(GtkApplication* app, Shell& shell) {
    shell.window = gtk_application_window_new(app);
    GtkWindow* win = GTK_WINDOW(shell.window);
    const ManifestWindow& shape = app_manifest().window;
    gtk_window_set_title(win, shape.title.c_str());
    gtk_window_set_default_size(win, shape.width, shape.height);
    GdkGeometry hints{};
    hints.min_width = shape.min_width;
    hints.min_height = shape.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    GBytes* icon_bytes = g_bytes_new(shell.context.icon_rgba.data(), shell.context.icon_rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(icon_bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
    g_bytes_unref(icon_bytes);
    gtk_window_set_icon(win, icon);
    g_object_unref(icon);
    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), kWindowCss, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(shell.window), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    std::string web_data = (shell.data_dir / "webview").string();
    const char* cache_home = g_get_user_cache_dir();
    std::string web_cache = (fs::path(cache_home) / kAppIdentifier / "webview").string();
    GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr));
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(manager.get()));
    // One scheme, one place: the embedded page and its command carrier. Secure so the page gets
    // crypto.randomUUID and the clipboard; CORS-enabled for the crossorigin module script.
    webkit_web_context_register_uri_scheme(context.get(), kScheme, on_scheme_request, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    WebKitSettings* settings = webkit_settings_new();
#ifdef DORVEX_DEVELOPER_EXTRAS
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    if (software_gl())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The host services' start scripts: the link opener's click listener and the native
    // alert()/confirm(), in every page before its own scripts.
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    for (std::string_view source : {kLinkOpenerScript, kDialogScript}) {
        std::string text(source);
        WebKitUserScript* script =
            webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content.get(), script);
        webkit_user_script_unref(script);
    }
    shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "settings", settings,
                                              "user-content-manager", content.get(), nullptr));
    g_object_unref(settings);
    webkit_web_view_set_background_color(shell.view, &kPageBackground);
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), &shell);
    g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
    webkit_web_view_load_uri(shell.view, kStartUri);
    gtk_widget_show_all(shell.window);
}

#ifdef DORVEX_DEVELOPER_EXTRAS
// Test builds only: DORVEX_SELFTEST_JS names a file holding the body of an async function that
// runs in the page once it has loaded; its JSON result goes to standard error as one
// "selftest: " line and the application quits. Lets the window's own tests reach the page.
void on_selftest_done(GObject* view, GAsyncResult* result, gpointer app) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) {
        char* json = jsc_value_to_json(value, 0);
        std::fprintf(stderr, "selftest: %s\n", json ? json : "undefined");
        g_free(json);
        g_object_unref(value);
    } else {
        std::fprintf(stderr, "selftest-error: %s\n", error ? error->message : "unknown");
        g_clear_error(&error);
    }
    g_application_quit(G_APPLICATION(app));
}

void on_selftest_load(WebKitWebView* view, WebKitLoadEvent event, gpointer app) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_selftest_load), app);
    gchar* body = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(g_getenv("DORVEX_SELFTEST_JS"), &body, &length, nullptr)) {
        std::fprintf(stderr, "selftest-error: cannot read DORVEX_SELFTEST_JS\n");
        g_application_quit(G_APPLICATION(app));
        return;
    }
    webkit_web_view_call_async_javascript_function(view, body, static_cast<gssize>(length), nullptr, nullptr, nullptr,
                                                   nullptr, on_selftest_done, app);
    g_free(body);
}
#endif

// The update channel of the manifest; test builds may point it at a loopback server.
UpdateSettings update_settings(const fs::path& executable) {
    const Manifest& m = app_manifest();
    UpdateSettings settings{m.update_endpoint, m.update_pubkey, m.version, executable, {}};
#ifdef DORVEX_DEVELOPER_EXTRAS
    if (const char* e = g_getenv("DORVEX_TEST_UPDATE_ENDPOINT")) settings.endpoint = e;
    if (const char* k = g_getenv("DORVEX_TEST_UPDATE_PUBKEY")) settings.public_key = k;
    if (const char* c = g_getenv("DORVEX_TEST_UPDATE_CA_FILE")) settings.extra_ca_file = c;
#endif
    return settings;
}

void on_activate(GtkApplication* app, gpointer user_data) {
    auto* shell = static_cast<Shell*>(user_data);
    if (shell->window) {
        gtk_window_present(GTK_WINDOW(shell->window));
        return;
    }
    create_window(app, *shell);
    // The set-up step runs on this thread before any call from the page can be handled. The
    // self-update service is registered first, before the data folder.
    shell->updater = std::make_unique<UpdateService>(update_settings(shell->executable));
    auto state = setup_step(shell->data_dir);
    if (!state) {
        std::fprintf(stderr, "%s\n", state.error().c_str());
        std::exit(1);
    }
    shell->state = std::move(*state);
    // Synchronous commands run one at a time on the core's worker, never on this thread: the
    // window keeps painting during a long folder parse or list import.
    shell->dispatcher =
        std::make_unique<CommandDispatcher>(*shell->state, AppHandle{shell->data_dir, nullptr}, SyncCommands::OnWorker);
    AppState* opened = shell->state.get();
    shell->host = std::make_unique<WindowHost>(
        GTK_WINDOW(shell->window), G_APPLICATION(app), shell->argv, shell->executable,
        [opened] { close_database(*opened); }, shell->updater.get());
    shell->router = std::make_unique<Router>(*shell->dispatcher, shell->host.get());
    if (auto notice = read_only_notice(*shell->state)) {
        std::fprintf(stderr, "%s\n", notice->c_str());
        shell->host->platform().message(*notice);
    }
#ifdef DORVEX_DEVELOPER_EXTRAS
    if (g_getenv("DORVEX_SELFTEST_JS"))
        g_signal_connect(shell->view, "load-changed", G_CALLBACK(on_selftest_load), app);
#endif
}

}  // namespace

int run(int argc, char** argv) {
    Shell shell;
    shell.argv.assign(argv, argv + argc);
    // GTK's own complaint would be a warning and a crash report; one line says what to do.
    if (!gtk_init_check(&argc, &argv)) {
        const char* x11 = g_getenv("DISPLAY");
        const char* wayland = g_getenv("WAYLAND_DISPLAY");
        if ((!x11 || !*x11) && (!wayland || !*wayland))
            std::fprintf(stderr,
                         "dorvex: no hay pantalla gráfica (DISPLAY y WAYLAND_DISPLAY vacías): "
                         "inícielo desde una sesión de escritorio\n");
        else
            std::fprintf(stderr, "dorvex: no se pudo abrir la pantalla gráfica %s\n", x11 && *x11 ? x11 : wayland);
        return 1;
    }
    if (!build_context_on_thread(shell.context)) return 1;
    shell.trace_ipc = g_getenv("DORVEX_TRACE_IPC") != nullptr;
    shell.trace_menu = g_getenv("DORVEX_TRACE_MENU") != nullptr;
    auto dir = resolve_data_dir();
    if (!dir) {
        std::fprintf(stderr, "%s\n", dir.error().c_str());
        return 1;
    }
    shell.data_dir = *dir;
    std::error_code ec;
    shell.executable = fs::canonical("/proc/self/exe", ec);
    if (ec) shell.executable = fs::absolute(argv[0]);
    // A second start is a second process, and a relaunch must not hand over to the old one.
    GObjectPtr<GtkApplication> app(gtk_application_new(kAppIdentifier, G_APPLICATION_NON_UNIQUE));
    g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), &shell);
    int status = g_application_run(G_APPLICATION(app.get()), argc, argv);
    return status;
}

}  // namespace dorvex::shell
