#include "shell/window.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <optional>
#include <string>

#include "common/locations.h"

namespace quillmark::shell {

namespace {

// The page is served from this scheme and host; the web view opens kStartUri.
constexpr std::string_view kAssetScheme = "quillmark";
constexpr std::string_view kAssetHost = "localhost";
constexpr std::string_view kStartUri = "quillmark://localhost/";

void finish_with_error(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(g_quark_from_static_string("quillmark-assets"), 1, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Every file is decompressed on each request: the table stays compressed in memory and the page asks
// for each file about once per run.
void on_asset_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* context = static_cast<const AppContext*>(user_data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = serve_asset(context->page.assets, path ? path : "");
  if (!served) return finish_with_error(request, served.error());

  GBytes* bytes = g_bytes_new(served->body.data(), served->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, served->body.size());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  if (served->content_security_policy) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

bool is_embedded_page(const char* uri) {
  if (!uri) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool ours =
      scheme && host && kAssetScheme == scheme && kAssetHost == host && g_uri_get_port(parsed) == -1;
  g_uri_unref(parsed);
  return ours;
}

// The page never leaves the embedded document and never opens a second window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_embedded_page(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// An icon that cannot be decoded leaves the window without one; the run goes on.
void set_window_icons(GtkWindow* window, const EmbeddedPage& page) {
  GList* icons = nullptr;
  for (const IconImage& image : page.icons) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GError* error = nullptr;
    if (loader && gdk_pixbuf_loader_write(loader, image.png.data(), image.png.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error)) {
      icons = g_list_append(icons, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    } else {
      std::cerr << "quillmark: window icon " << image.size
                << " not loaded: " << (error ? error->message : "no PNG loader") << "\n";
      if (error) g_error_free(error);
      if (loader) gdk_pixbuf_loader_close(loader, nullptr);
    }
    if (loader) g_object_unref(loader);
  }
  if (icons) gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

// Closing on SIGTERM or SIGINT goes through the same path as the close button, so that the web view
// shuts down and the page's storage is written out.
gboolean on_stop_signal(gpointer window) {
  gtk_window_close(GTK_WINDOW(window));
  return G_SOURCE_CONTINUE;
}

// A loopback port on which nothing will ever answer: bound for the whole run and never listening, so a
// connection to it is refused at once and no other program can take the port over.
std::optional<int> closed_loopback_port() {
  static const std::optional<int> port = []() -> std::optional<int> {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(fd);
      return std::nullopt;
    }
    return ntohs(address.sin_port);  // the socket stays open until the process ends
  }();
  return port;
}

// The page needs no network at all: its files come from the asset scheme and its commands go through
// the bridge. The content policy stops fetches, but not what WebKit does on a page's hints
// (<link rel=preconnect>, DNS prefetching); so every connection of the web view goes to a proxy that
// refuses it, and with a proxy set WebKit resolves no name itself.
Status close_web_network(WebKitWebsiteDataManager* manager) {
  const auto port = closed_loopback_port();
  if (!port) return fail("the web view's network could not be closed");
  const std::string proxy = "http://127.0.0.1:" + std::to_string(*port);
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
  return {};
}

class OwnerOnlyFiles {
 public:
  OwnerOnlyFiles() : before_(::umask(077)) {}
  ~OwnerOnlyFiles() { ::umask(before_); }
  OwnerOnlyFiles(const OwnerOnlyFiles&) = delete;
  OwnerOnlyFiles& operator=(const OwnerOnlyFiles&) = delete;

 private:
  mode_t before_;
};

Result<WebKitWebContext*> make_web_context(const platform::Platform& services) {
  WebKitWebsiteDataManager* manager = nullptr;
  if (auto profile = web_profile_directory(services.environment)) {
    if (auto prepared = prepare_profile_folder(services.files, *profile); !prepared)
      return fail(prepared.error());
    const std::string data = path_text(*profile);
    const std::string cache = path_text(join_path(*profile, "cache"));
    manager = webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr);
  }
  WebKitWebContext* web_context =
      manager ? webkit_web_context_new_with_website_data_manager(manager) : webkit_web_context_new();
  if (manager) g_object_unref(manager);
  if (!web_context) return fail("the web view context could not be created");
  if (auto closed = close_web_network(webkit_web_context_get_website_data_manager(web_context)); !closed) {
    g_object_unref(web_context);
    return fail(closed.error());
  }
  return web_context;
}

}  // namespace

Result<MainWindow> build_main_window(const AppContext& context, const platform::Platform& services,
                                     const CommandHandler* handler, const WindowBuilt& window_built) {
  // WebKit's own processes start while the page begins to load and inherit the file mode mask, so that
  // all they write into the profile is owner-only as well. The mask is put back once they run: the
  // program's other files set their modes themselves.
  const OwnerOnlyFiles owner_only;
  auto made = make_web_context(services);
  if (!made) return fail(made.error());
  WebKitWebContext* web_context = *made;
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_asset_request,
                                         const_cast<AppContext*>(&context), nullptr);
  // A secure context is what gives the page its local storage and crypto.randomUUID.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(content, handler);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-write-console-messages-to-stdout", FALSE, "allow-file-access-from-file-urls", FALSE,
      "allow-universal-access-from-file-urls", FALSE, "allow-modal-dialogs", FALSE, "enable-fullscreen",
      FALSE, nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web_context);
  if (!view) return fail("the web view could not be created");
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);

  const WindowConfig& config = context.window;
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return fail("the window could not be created");
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_widget_set_name(widget, config.label.c_str());
  gtk_window_set_role(window, config.label.c_str());
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, config.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorated);
  set_window_icons(window, context.page);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(widget, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGTERM, on_stop_signal, window);
  g_unix_signal_add(SIGINT, on_stop_signal, window);

  if (window_built) window_built(window, view);
  const std::string start_uri(kStartUri);
  webkit_web_view_load_uri(view, start_uri.c_str());
  if (config.visible) gtk_widget_show_all(widget);
  if (config.focused) gtk_window_present(window);
  return MainWindow{window, view};
}

}  // namespace quillmark::shell
