// The window shell: a GtkApplication (one instance per session bus), one window with a WebKit
// web view that shows the embedded page, and the command channel between page and back end.
//
// Threads: GTK and the web view live on the main thread only. Commands run on the dispatcher's
// serial worker or its task pool; their answers, and the events of the back end, come back to
// the main loop (g_main_context_invoke) before anything touches the web view.
#include "main/shell/app_main.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "base/json.h"
#include "config/paths.h"
#include "main/app_context.h"
#include "main/command_table.h"
#include "main/dispatcher.h"
#include "main/link_opener.h"
#include "main/shell/context_menu.h"
#include "platform/thread.h"

namespace kovra::shell {

using surface::WindowHost;

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
// The page's own origin. Messages and navigation are accepted only from below it.
constexpr const char* kScheme = "kovra";
constexpr std::string_view kOrigin = "kovra://app/";

struct Shell {
  AppContext context;
  std::unique_ptr<Dispatcher> dispatcher;
  std::shared_ptr<WindowHost> host;
  GtkApplication* app = nullptr;
  WebKitWebView* view = nullptr;  // null once the window is gone
  // When the page was last loaded again after its process ended (see on_page_process_ended).
  gint64 last_recovery_us = 0;
};

// The one shell of the process. It is never destroyed: work that finishes after the window
// closed finds `view` empty and drops its answer.
Shell* g_shell = nullptr;

// Runs `work` on the main loop.
void on_main_loop(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Calls a function of the page's script object (WebKit passes numbers and strings as arguments,
// not booleans) with its values as arguments; the JSON travels
// as a string argument and the page decodes it, so no text is ever spliced into a script.
void call_page(const char* body, GVariant* arguments) {
  g_variant_ref_sink(arguments);
  if (g_shell->view != nullptr) {
    webkit_web_view_call_async_javascript_function(g_shell->view, body, -1, arguments, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  }
  g_variant_unref(arguments);
}

// The promise of one call of the page. WebKit ties the reply to the message that made the call,
// so the answer reaches that document's promise and nothing else: an answer for a page that
// has since been reloaded goes nowhere, whatever call numbers the new page uses. Its WebKit
// objects belong to the main thread, so it is answered and released there, whichever thread
// finishes the command.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  ~PageReply() {
    on_main_loop([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  // Main thread only. The page receives [ok, JSON text] and decodes the text itself.
  void answer(bool ok, const std::string& text) {
    if (answered_) return;
    answered_ = true;
    JSCValue* value = jsc_value_new_array(context_, G_TYPE_BOOLEAN, ok ? TRUE : FALSE,
                                          G_TYPE_STRING, text.c_str(), G_TYPE_NONE);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

void emit_to_page(const std::string& event, const std::string& payload) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&builder, "{sv}", "text", g_variant_new_string(payload.c_str()));
  call_page("window.__KOVRA_NATIVE__.event(name, text);", g_variant_builder_end(&builder));
}

// Looks the window up by its label, brings it out of the minimized state and gives it the
// focus. The arguments and working folder of a second start are never looked at.
void focus_main_window_now() {
  if (g_shell->app == nullptr) return;
  for (GList* item = gtk_application_get_windows(g_shell->app); item != nullptr;
       item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(window)), g_shell->context.window.label.data()) ==
        0) {
      gtk_window_deiconify(window);
      gtk_window_present(window);
      return;
    }
  }
}

class GtkWindowHost final : public WindowHost {
 public:
  void emit(const std::string& event, const Json& payload) override {
    on_main_loop([event, text = json_compact(payload)] { emit_to_page(event, text); });
  }
  void focus_main_window() override { on_main_loop(focus_main_window_now); }
};

bool from_own_page() {
  const char* uri = webkit_web_view_get_uri(g_shell->view);
  return uri != nullptr && std::string_view(uri).starts_with(kOrigin);
}

// One message of the page's script object: {"kind": "invoke" | "open", ...}. Answered through
// `reply`; a message that is not the page's own is dropped unanswered.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer) {
  if (g_shell->view == nullptr || !from_own_page() || !jsc_value_is_string(value)) return TRUE;
  auto page = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
  char* raw = jsc_value_to_string(value);
  std::optional<Json> message = parse_json(raw);
  g_free(raw);
  const std::string kind =
      message && message->is_object() ? json_string_member(*message, "kind").value_or("") : "";

  if (kind == "open") {
    auto opened = open_link(json_string_member(*message, "url").value_or(""));
    page->answer(opened.has_value(), opened ? "null" : json_compact(Json(opened.error())));
    return TRUE;
  }
  if (kind != "invoke") {
    page->answer(false, json_compact(Json("malformed message")));
    return TRUE;
  }
  CommandCall call;
  call.name = json_string_member(*message, "name").value_or("");
  if (message->contains("args")) call.args_text = json_compact((*message)["args"]);
  call.context.host = g_shell->host;
  call.reply = [page](const Reply& reply) {
    std::string text = reply ? *reply : json_compact(Json(reply.error()));
    on_main_loop(
        [page, ok = reply.has_value(), text = std::move(text)] { page->answer(ok, text); });
  };
  g_shell->dispatcher->dispatch_or_reject(std::move(call));
  return TRUE;
}

// Serves the embedded files under the page's origin, each with the page's policy.
void serve_ui_file(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const EmbeddedFile* file = nullptr;
  if (uri != nullptr && std::string_view(uri).starts_with(kOrigin)) {
    file = find_ui_file(webkit_uri_scheme_request_get_path(request));
  }
  if (file == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(
      file->bytes.data(), static_cast<gssize>(file->bytes.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->bytes.size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  const std::string type(file->mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // These headers replace the response's own, so the type is named here as well.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", g_shell->context.csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The page stays on its own origin: every other navigation and every new window is refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !std::string_view(uri).starts_with(kOrigin)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// The page's process ended on its own (a crash, or the system's memory limit): the window would
// stay blank, so the page is loaded again and starts afresh. Answers still owed to the page that
// died go nowhere (PageReply). A page that dies again within a few seconds of such a load is
// left as it is, so that a page that cannot run is not loaded over and over.
void on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                           gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  constexpr gint64 kQuietUs = 10 * G_USEC_PER_SEC;
  const gint64 now = g_get_monotonic_time();
  if (g_shell->last_recovery_us != 0 && now - g_shell->last_recovery_us < kQuietUs) return;
  g_shell->last_recovery_us = now;
  webkit_web_view_reload(view);
}

// The web view's storage (the page's local storage among it) stays across starts, in the
// program's local application-data folder under its identifier.
std::string web_data_dir() {
  std::filesystem::path base;
  if (auto dirs = config::appdata_dirs()) {
    base = dirs->local;
  } else {
    base = g_get_user_data_dir();
  }
  return (base / std::string(g_shell->context.identity.identifier) / "webview").string();
}

WebKitWebView* create_web_view() {
  const std::string data = web_data_dir();
  const std::string cache = data + "/cache";
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_register_uri_scheme(web_context, kScheme, serve_ui_file, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string api(g_shell->context.page_api);
  WebKitUserScript* script =
      webkit_user_script_new(api.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-with-reply-received::kovra",
                   G_CALLBACK(on_script_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "kovra", nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  // The page is one small window of text and forms: painting it on the CPU is as quick as
  // compositing it, while the compositor's GL context, tile textures and (without a GPU) the
  // software rasteriser's shaders cost the web process about 85 MB at idle (bench/idle).
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                   "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web_context);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_page_process_ended), nullptr);
  return view;
}

// The embedded pixels as the default icon of every window of the program. The pixel data is
// static, so the pixbuf borrows it.
void set_default_icon(std::string_view rgba) {
  if (rgba.size() != std::size_t{kWindowIconSize * kWindowIconSize * 4}) return;
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(
      reinterpret_cast<const guchar*>(rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
      kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}

void create_main_window(GtkApplication* app) {
  const WindowSpec& spec = g_shell->context.window;
  set_default_icon(g_shell->context.window_icon);
  GtkWidget* window = gtk_application_window_new(app);
  gtk_widget_set_name(window, std::string(spec.label).c_str());
  gtk_window_set_title(GTK_WINDOW(window), std::string(spec.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  GdkGeometry hints{};
  hints.min_width = spec.min_width;
  hints.min_height = spec.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
  if (spec.centred) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

  g_shell->view = create_web_view();
  g_signal_connect(window, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer) { g_shell->view = nullptr; }), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_shell->view));
  const std::string page = std::string(kOrigin) + std::string(spec.page);
  webkit_web_view_load_uri(g_shell->view, page.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

// The first activation opens the window; every later one is a second start handing over.
void on_activate(GtkApplication* app, gpointer) {
  if (gtk_application_get_windows(app) == nullptr) {
    create_main_window(app);
  } else {
    focus_main_window_now();
  }
}

int start_failure(const std::string& error) {
  std::fprintf(stderr, "failed to start Kovra: %s\n", error.c_str());
  return EXIT_FAILURE;
}

int run_shell() {
  g_set_prgname(std::string(g_shell->context.identity.package).c_str());
  g_set_application_name(std::string(g_shell->context.identity.product).c_str());
  if (!gtk_init_check(nullptr, nullptr)) return start_failure("cannot open the display");

  g_shell->dispatcher = std::make_unique<Dispatcher>(command_table());
  g_shell->host = std::make_shared<GtkWindowHost>();
  g_shell->app = gtk_application_new(std::string(g_shell->context.identity.identifier).c_str(),
                                     G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(g_shell->app, "activate", G_CALLBACK(on_activate), nullptr);

  // Registering on the session bus finds a running instance; a second start then only
  // activates it (which brings its window forward) and ends with 0 without a window.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(g_shell->app), nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return start_failure(text);
  }
  // The second start's arguments are never passed on: it changes nothing in the running one.
  char program[] = "kovra";
  char* argv[] = {program, nullptr};
  return g_application_run(G_APPLICATION(g_shell->app), 1, argv);
}

}  // namespace

int app_main() {
  g_shell = new Shell();
  bool built = false;
  auto thread = platform::run_on_thread_with_stack(kContextStack, [&built] {
    g_shell->context = build_app_context();
    built = true;
  });
  if (!thread) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", thread.error().c_str());
    return EXIT_FAILURE;
  }
  if (!built) return EXIT_FAILURE;

  const int status = run_shell();
  // Nothing of the program's own runs at exit: commands still running end with the process.
  std::fflush(stdout);
  std::fflush(stderr);
  std::quick_exit(status);
}

}  // namespace kovra::shell
