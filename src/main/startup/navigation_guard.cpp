#include "startup/navigation_guard.h"

#include "common/text.h"
#include "net/url.h"
#include "webhost/app.h"

#include <string_view>

namespace ov {

namespace {

// The documents a window may show. Any other path of the asset origin (a root-relative site
// link such as "/help") would replace the workspace with a "not found" page.
bool is_page_path(std::string_view path) {
  for (const char* page : {"/", "/index.html", "/overlay.html"})
    if (path == page) return true;
  return false;
}

// "about:blank" and "about:srcdoc", with or without a query or fragment.
bool is_blank_document(std::string_view url) {
  if (!text::istarts_with(url, "about:")) return false;
  std::string_view name = url.substr(6);
  name = name.substr(0, name.find_first_of("?#"));
  return name == "blank" || name == "srcdoc";
}

}  // namespace

bool is_app_url(const std::string& url) {
  if (is_blank_document(url)) return true;
  // No http(s) origin serves our pages: a web server on loopback must never get the pages'
  // command access, so http and https are refused like every other scheme.
  auto parsed = net::parse_url(url, {.any_scheme = true});
  if (!parsed) return false;
  const net::Url& u = parsed.value();
  return u.scheme == webhost::kAssetScheme && u.host == webhost::kAssetHost && is_page_path(u.path);
}

bool allow_navigation(const std::string& url) { return is_app_url(url); }

bool allow_top_frame(const std::string& url) { return is_app_url(url) && url.rfind("about:", 0) != 0; }

}  // namespace ov
