/*
 * Answers the web view's requests for two custom URL schemes, one serving pages from the asset
 * table and one passing raw-byte commands to the host. Both callbacks receive the BackendHost as
 * user data and end in one shared routine that builds the WebKit response. An asset is answered
 * before its callback returns. A command passes the window and page-token checks first, then may
 * be answered later, so its request is kept alive until the reply has been sent through
 * run_on_main.
 */
#include "gtk/url_schemes.h"

#include "app.h"
#include "assets.h"
#include "bench_trace.h"
#include "config.h"
#include "gtk/backend.h"
#include "task_pool.h"
#include "window.h"

#include <libsoup/soup.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace webhost {
namespace {

// Kept in lower case because on_ipc_request lowers the header names before it looks this one up.
constexpr const char* kPageTokenHeader = "x-ovhost-token";

// The caller keeps its own reference to bytes and drops it afterwards; the stream and the response
// hold theirs for as long as WebKit reads.
void finish(WebKitURISchemeRequest* request, int status, const char* content_type, GBytes* bytes,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With explicit headers WebKit reads the type from them, so it goes in both places.
  soup_message_headers_replace(h, "Content-Type", content_type);
  // Replace, not append: a name given twice keeps its last value, and a Content-Type in headers
  // would override the one set above.
  for (const auto& [name, value] : headers) soup_message_headers_replace(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finish_text(WebKitURISchemeRequest* request, int status, const std::string& type, const std::string& text,
                 const std::vector<std::pair<std::string, std::string>>& headers) {
  // g_bytes_new copies the text, so the caller's string may be gone before WebKit reads the body.
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  finish(request, status, type.c_str(), bytes, headers);
  g_bytes_unref(bytes);
}

// Adds the charset to textual types only: "text/html" becomes "text/html; charset=utf-8", while
// "image/png" stays as it is.
std::string content_type_for(const AssetEntry& e) {
  std::string t = e.mime;
  if (t.rfind("text/", 0) == 0 || t == "application/json" || t == "image/svg+xml") t += "; charset=utf-8";
  return t;
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  BackendHost& app = *static_cast<BackendHost*>(data);
  const std::int64_t started = bench::enabled() ? bench::now_us() : 0;
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string key = asset_key_for_path(path ? path : "/");
  auto asset = load_asset(app.assets(), key);
  const std::int64_t decoded = bench::enabled() ? bench::now_us() : 0;
  if (!asset) {
    finish_text(request, 404, "text/plain", "not found", {});
    return;
  }
  // Must come before the bytes are moved out below, since the rewrite may change their content and
  // length.
  app.rewrite_asset(key, asset->bytes);
  std::vector<std::string> hashes;
  // Both hash lists end with a null pointer, and a null list counts as empty.
  for (const char* const* h = asset->entry->inline_script_hashes; h && *h; ++h) hashes.emplace_back(*h);
  for (const char* const* h = app.assets().init_script_hashes; h && *h; ++h) hashes.emplace_back(*h);
  std::string csp = std::string(asset->entry->mime) == "text/html"
                        ? csp_text_with_script_hashes(app.config(), hashes)
                        : csp_text(app.config());
  // The bytes move to a heap vector that the GBytes owns, so a large asset is not copied; the free
  // function deletes it when the last reference goes, which may be after this callback has
  // returned.
  auto* owned = new std::vector<unsigned char>(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); }, owned);
  finish(request, 200, content_type_for(*asset->entry).c_str(), bytes,
         {{"Content-Security-Policy", csp}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
  g_bytes_unref(bytes);
  if (bench::enabled()) {
    GtkWindowSide* from = side_for_view(webkit_uri_scheme_request_get_web_view(request));
    bool first = from && !app.config().windows.empty() && from->owner().label() == app.config().windows.front().label;
    bench::asset_served(key, first, decoded - started, bench::now_us() - started);
  }
}

// Raw-byte commands: POST ipc://localhost/<command> with the bytes as body. The answer is the
// same JSON envelope as the message channel's: {"ok":true,"value":...} or {"ok":false,"error":...}.
void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  BackendHost& app = *static_cast<BackendHost*>(data);
  // The page's origin differs from the ipc one, so refusals carry these headers too; without them
  // the page could not read the error.
  const std::vector<std::pair<std::string, std::string>> cors = {
      {"Access-Control-Allow-Origin", std::string(kAssetScheme) + "://" + kAssetHost},
      {"Access-Control-Allow-Methods", "POST"},
      {"Access-Control-Allow-Headers", "*"},
  };
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A CORS preflight names the custom headers but does not carry their values, so it has to be
  // answered before the token check.
  if (method && std::strcmp(method, "OPTIONS") == 0) {
    finish_text(request, 204, "text/plain", "", cors);
    return;
  }
  GtkWindowSide* side = side_for_view(webkit_uri_scheme_request_get_web_view(request));
  Window* from = side ? &side->owner() : nullptr;
  if (!from || !method || std::strcmp(method, "POST") != 0) {
    finish_text(request, 400, "application/json", R"({"ok":false,"error":"raw commands must be POSTed from a window"})", cors);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Drops one leading slash and then decodes escapes: "/save%20all" gives "save all". On a
  // malformed escape the decoder returns null and the name stays undecoded.
  std::string name = path && path[0] == '/' ? path + 1 : (path ? path : "");
  char* decoded = g_uri_unescape_string(name.c_str(), nullptr);
  if (decoded) {
    name = decoded;
    g_free(decoded);
  }
  CommandRequest req;
  req.command = name;
  req.raw_payload = true;
  req.window = from->label();
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char *n, *v;
    while (soup_message_headers_iter_next(&it, &n, &v)) {
      gchar* lower = g_ascii_strdown(n, -1);
      req.headers[lower] = v;
      g_free(lower);
    }
  }
  // Only the window's own page knows its token; a subframe or a worker does not.
  auto token = req.headers.find(kPageTokenHeader);
  if (token == req.headers.end() || !from->from_own_page(token->second)) {
    finish_text(request, 403, "application/json",
                R"({"ok":false,"error":"commands are answered only for the window's own page"})", cors);
    return;
  }
  // The token has done its work here, so the command does not get to see it among its headers.
  req.headers.erase(token);
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    unsigned char buf[65536];
    for (;;) {
      gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
      if (n <= 0) break;
      req.body.insert(req.body.end(), buf, buf + n);
    }
    g_object_unref(body);
  }
  // Keeps the request alive past this callback. The matching unref is in the answering task, so a
  // command has to call respond at some point or the request stays unfinished.
  g_object_ref(request);
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Responder respond = [request, cors, answered](Reply r) {
    // Copies of respond share this flag, and exchange lets only the first call through. If a
    // command answers and then throws, the failure sent from the catch block is dropped, which
    // prevents a second finish and a second unref.
    if (answered->exchange(true)) return;
    run_on_main([request, cors, r = std::move(r)] {
      nlohmann::ordered_json out = r.ok ? nlohmann::ordered_json{{"ok", true}, {"value", r.value}}
                                        : nlohmann::ordered_json{{"ok", false}, {"error", r.error}};
      // A failed command still gets status 200; the page tells by "ok". The replace handler
      // substitutes invalid UTF-8 in a value or error text, where the default would throw inside
      // this task.
      finish_text(request, 200, "application/json",
                  out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), cors);
      g_object_unref(request);
    });
  };
  // Nothing may throw into WebKit: a command that fails that way answers with the reason.
  try {
    // req is moved from here on, but respond is passed as an lvalue so the catch blocks can still
    // use it.
    app.raw_command(*from, std::move(req), respond);
  } catch (const std::exception& e) {
    respond(Reply::failure(std::string("command failed: ") + e.what()));
  } catch (...) {
    respond(Reply::failure("command failed"));
  }
}

}  // namespace

// The host is handed over as a plain pointer with no destroy notify, so it must outlive any
// request made through this context.
void register_url_schemes(BackendHost& host, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kAssetScheme, on_asset_request, &host, nullptr);
  webkit_web_context_register_uri_scheme(context, kIpcScheme, on_ipc_request, &host, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kAssetScheme, kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(sec, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme);
  }
}

}  // namespace webhost
