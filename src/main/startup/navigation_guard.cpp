#include "startup/navigation_guard.h"

#include "webhost/app.h"

#include <glib.h>

#include <cstring>

namespace ov {

namespace {

// The documents a window may show. Any other path of the asset origin (a root-relative site
// link such as "/help") would replace the workspace with a "not found" page.
bool is_page_path(const char* path) {
  if (!path) return false;
  for (const char* page : {"/", "/index.html", "/overlay.html"})
    if (std::strcmp(path, page) == 0) return true;
  return false;
}

}  // namespace

bool is_app_url(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const char* path = g_uri_get_path(uri);
  bool allowed = false;
  if (scheme && std::strcmp(scheme, webhost::kAssetScheme) == 0) {
    allowed = host && std::strcmp(host, webhost::kAssetHost) == 0 && is_page_path(path);
  } else if (scheme && std::strcmp(scheme, "about") == 0) {
    allowed = path && (std::strcmp(path, "blank") == 0 || std::strcmp(path, "srcdoc") == 0);
  }
  // No http(s) origin serves our pages: a web server on loopback must never get the pages'
  // command access, so http and https are refused like every other scheme.
  g_uri_unref(uri);
  return allowed;
}

bool allow_navigation(const std::string& url) { return is_app_url(url); }

bool allow_top_frame(const std::string& url) { return is_app_url(url) && url.rfind("about:", 0) != 0; }

}  // namespace ov
