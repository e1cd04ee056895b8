#include "gtk/backend.h"

#include "app.h"
#include "config.h"
#include "download_name.h"
#include "gtk/url_schemes.h"

#include <gio/gio.h>

#include <cstdio>

namespace webhost {
namespace {

std::filesystem::path ensure_dir(std::filesystem::path p) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  return p;
}

// Downloads (exports, backups, the editor's copy) land in the user's download folder under the
// suggested name, shortened to what the file system takes, never over an existing file. A
// signal handler must not throw into GTK: any failure cancels the download and says why.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  std::string problem;
  try {
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::filesystem::path folder = dir ? std::filesystem::path(dir) : std::filesystem::path(g_get_home_dir()) / "Downloads";
    ensure_dir(folder);
    auto target = free_download_path(folder, download_file_name(suggested ? suggested : ""));
    if (!target) {
      problem = target.error();
    } else if (gchar* uri = g_filename_to_uri(target.value().c_str(), nullptr, nullptr)) {
      webkit_download_set_destination(download, uri);
      g_free(uri);
      return TRUE;
    } else {
      problem = "cannot name " + target.value().string();
    }
  } catch (const std::exception& e) {
    problem = e.what();
  } catch (...) {
    problem = "unknown failure";
  }
  g_printerr("download not saved: %s\n", problem.c_str());
  webkit_download_cancel(download);
  static_cast<BackendHost*>(data)->download_failed(problem);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer host) {
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), host);
}

}  // namespace

Status init_toolkit() {
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  return done();
}

std::unique_ptr<Backend> make_backend(BackendHost& host) { return std::make_unique<GtkBackend>(host); }

GtkBackend& gtk_backend(const App& app) { return static_cast<GtkBackend&>(backend_of(app)); }

GtkBackend::GtkBackend(BackendHost& host) : host_(host) {
  const std::string& id = host.config().identifier;
  std::string web_data = (ensure_dir(std::filesystem::path(g_get_user_data_dir()) / id) / "webview").string();
  std::string web_cache = (ensure_dir(std::filesystem::path(g_get_user_cache_dir()) / id) / "webview").string();
  WebKitWebsiteDataManager* data_manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", web_data.c_str(), "base-cache-directory",
      web_cache.c_str(), nullptr));
  context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  // A memory cache, so what the page's preload scanner fetches while a blocking script runs is
  // used when the parser gets there: without one (the document-viewer model) the page bundle
  // and the style sheets were each asked of the asset scheme, and decoded, twice at start-up.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  register_url_schemes(host_, context_);
  g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), &host_);
}

GtkBackend::~GtkBackend() {
  if (context_) g_object_unref(context_);
}

std::unique_ptr<WindowBackend> GtkBackend::create_window(Window& owner, const WindowConfig& config,
                                                         const std::string& token) {
  return std::make_unique<GtkWindowSide>(*this, owner, config, token);
}

// The program's icon for every window, the task switcher and the About box (which shows a
// missing-image sign without one).
void GtkBackend::set_icon(const std::vector<unsigned char>& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool read = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  read = gdk_pixbuf_loader_close(loader, nullptr) && read;
  if (GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) gtk_window_set_default_icon(pixbuf);
  g_object_unref(loader);
}

void GtkBackend::run() { gtk_main(); }

void GtkBackend::quit() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

std::vector<Monitor> GtkBackend::monitors() const {
  std::vector<Monitor> out;
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return out;
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) out.push_back(monitor_of(gdk_display_get_monitor(d, i)));
  return out;
}

std::optional<Monitor> GtkBackend::primary_monitor() const {
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
  if (!m) return std::nullopt;
  return monitor_of(m);
}

std::filesystem::path GtkBackend::user_folder(UserFolder folder) const {
  switch (folder) {
    case UserFolder::Data: return g_get_user_data_dir();
    case UserFolder::State: return g_get_user_state_dir();
    case UserFolder::Cache: return g_get_user_cache_dir();
  }
  return g_get_home_dir();
}

Status GtkBackend::open_url(const std::string& url) {
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
    std::string error = err ? err->message : "could not open the address";
    if (err) g_error_free(err);
    return fail(error);
  }
  return done();
}

}  // namespace webhost
