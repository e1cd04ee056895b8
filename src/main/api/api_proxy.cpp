/*
 * Carries a page's request to the account service and its answer back. run_api_fetch decodes the
 * arguments, takes one of the window's places and, given a ticket, registers an abort flag;
 * api_fetch then checks path, method and headers, adds the device key unless the page brought its
 * own Authorization, and performs the request on the shared client. The reply's body becomes UTF-8
 * text by byte order mark, then charset, then lossy UTF-8, before it is returned as JSON. Checks
 * that fail come back as error text and nothing is sent.
 */
#include "api/api_proxy.h"

#include "api/api_base.h"
#include "common/text.h"
#include "platform/charset.h"

namespace ov {

namespace {

using nlohmann::json;

std::string trim_ascii(std::string_view s) {
  auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  std::size_t a = 0, b = s.size();
  while (a < b && is_ws(s[a])) ++a;
  while (b > a && is_ws(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

// As in the other field readers, nullopt means success and a string is the error; out is left
// alone on failure.
std::optional<std::string> read_string_field(const json& v, std::string& out) {
  if (!v.is_string()) return wrong_kind(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> read_body_field(const json& v, std::optional<std::string>& out) {
  // null means no body at all, which stays distinct from an empty string.
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::string s;
  if (auto err = read_string_field(v, s)) return err;
  out = std::move(s);
  return std::nullopt;
}

std::optional<std::string> read_headers_field(const json& v, std::optional<net::HeaderList>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  if (!v.is_object()) return wrong_kind(v, "a map");
  net::HeaderList list;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it.value().is_string()) return wrong_kind(it.value(), "a string");
    list.emplace_back(it.key(), it.value().get<std::string>());
  }
  out = std::move(list);
  return std::nullopt;
}

// ---- body text ----

// The charset parameter of a Content-Type value, if any.
std::optional<std::string> charset_of(std::string_view content_type) {
  // In "text/html; charset=utf-8" the semicolon is at 9 and the equals sign at 18; what lies
  // between trims to "charset", and the value runs to the next semicolon or the end.
  std::size_t semi = content_type.find(';');
  while (semi != std::string_view::npos) {
    std::size_t start = semi + 1;
    std::size_t eq = content_type.find('=', start);
    if (eq == std::string_view::npos) return std::nullopt;
    std::string name = text::ascii_lower(trim_ascii(content_type.substr(start, eq - start)));
    std::size_t i = eq + 1;
    while (i < content_type.size() && (content_type[i] == ' ' || content_type[i] == '\t')) ++i;
    std::string value;
    if (i < content_type.size() && content_type[i] == '"') {
      // Inside quotes a semicolon is part of the value and a backslash takes the next character as
      // it is; the search for the next parameter starts at the closing quote.
      ++i;
      while (i < content_type.size() && content_type[i] != '"') {
        if (content_type[i] == '\\' && i + 1 < content_type.size()) ++i;
        value += content_type[i++];
      }
      semi = content_type.find(';', i);
    } else {
      semi = content_type.find(';', i);
      value = trim_ascii(content_type.substr(i, semi == std::string_view::npos ? std::string_view::npos : semi - i));
    }
    if (name == "charset") return value;
  }
  return std::nullopt;
}

bool visible_ascii_or_tab(std::string_view v) {
  for (unsigned char c : v) {
    if (c == '\t') continue;
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Headers that describe the connection or the framing rather than the request: the client
// writes its own, and a page's would let a body be read as a second request.
bool is_hop_by_hop(std::string_view name) {
  static const char* const names[] = {"content-length", "transfer-encoding", "connection", "keep-alive", "te",
                                      "trailer",        "upgrade",           "expect"};
  for (const char* n : names) {
    if (text::iequals(name, n)) return true;
  }
  return text::istarts_with(name, "proxy-");
}

// Compares exactly, so the method must already be in upper case, as normalize_http_method leaves
// it. CONNECT and TRACE are among those refused.
bool is_ordinary_method(std::string_view m) {
  for (const char* ok : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    if (m == ok) return true;
  }
  return false;
}

// A "." or ".." segment (also percent-encoded) before the query: the client or a server on
// the way would resolve it, and the request would reach another path than the page named.
bool has_dot_segment(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(start, end - start);
    // "%2E." counts two dots and is caught, while "..." counts three and ".a" stops at the letter,
    // so both pass.
    int dots = 0;
    bool only_dots = !seg.empty();
    for (std::size_t i = 0; i < seg.size() && only_dots;) {
      if (seg[i] == '.') {
        ++dots;
        ++i;
      } else if (seg.size() - i >= 3 && seg[i] == '%' && seg[i + 1] == '2' && (seg[i + 2] == 'e' || seg[i + 2] == 'E')) {
        ++dots;
        i += 3;
      } else {
        only_dots = false;
      }
    }
    if (only_dots && dots <= 2) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// Accepts an array of method, path, body and headers in that order, or an object with those names.
// The result is written to out only once everything has been read.
std::optional<std::string> decode_api_request(const json& value, ApiRequest& out) {
  ApiRequest req;
  if (value.is_array()) {
    std::size_t n = value.size();
    if (n < 4) return "invalid length " + std::to_string(n) + ", expected struct ApiRequest with 4 elements";
    if (auto err = read_string_field(value[0], req.method)) return err;
    if (auto err = read_string_field(value[1], req.path)) return err;
    if (auto err = read_body_field(value[2], req.body)) return err;
    if (auto err = read_headers_field(value[3], req.headers)) return err;
    if (n > 4) return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
    out = std::move(req);
    return std::nullopt;
  }
  if (!value.is_object()) return wrong_kind(value, "struct ApiRequest");
  bool has_method = false, has_path = false;
  // Key order puts body and headers before method and path, which decides the error reported when
  // several fields are bad. Unknown keys are ignored, and a missing body or headers counts as
  // null.
  for (auto it = value.begin(); it != value.end(); ++it) {  // in key order
    const std::string& key = it.key();
    if (key == "body") {
      if (auto err = read_body_field(it.value(), req.body)) return err;
    } else if (key == "headers") {
      if (auto err = read_headers_field(it.value(), req.headers)) return err;
    } else if (key == "method") {
      if (auto err = read_string_field(it.value(), req.method)) return err;
      has_method = true;
    } else if (key == "path") {
      if (auto err = read_string_field(it.value(), req.path)) return err;
      has_path = true;
    }
  }
  if (!has_method) return std::string("missing field `method`");
  if (!has_path) return std::string("missing field `path`");
  out = std::move(req);
  return std::nullopt;
}

json to_json(const ApiResponse& response) {
  json headers = json::object();
  for (const auto& [k, v] : response.headers) headers[k] = v;
  return json{{"status", response.status}, {"body", response.body}, {"headers", std::move(headers)}};
}

// Writes status, body, headers in that order, where the object from to_json has sorted keys.
std::string encode_api_response(const ApiResponse& response) {
  // The default handler would throw on ill-formed UTF-8; this one puts U+FFFD in its place.
  auto text = [](const std::string& s) { return json(s).dump(-1, ' ', false, json::error_handler_t::replace); };
  std::string out = "{\"status\":" + std::to_string(response.status) + ",\"body\":" + text(response.body) +
                    ",\"headers\":{";
  bool first = true;
  for (const auto& [k, v] : response.headers) {
    if (!first) out += ',';
    first = false;
    out += text(k) + ':' + text(v);
  }
  out += "}}";
  return out;
}

// A byte order mark outranks the declared charset. A failed conversion after a UTF-16 mark gives
// empty text, whereas an unknown or failing charset falls through to lossy UTF-8.
std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
  auto starts = [&](const char* bom, std::size_t n) {
    return bytes.size() >= n && bytes.substr(0, n) == std::string_view(bom, n);
  };
  if (starts("\xEF\xBB\xBF", 3)) return text::utf8_lossy(bytes.substr(3));
  if (starts("\xFE\xFF", 2)) return platform::to_utf8(bytes.substr(2), {"UTF-16BE", 2}).value_or(std::string());
  if (starts("\xFF\xFE", 2)) return platform::to_utf8(bytes.substr(2), {"UTF-16LE", 2}).value_or(std::string());
  if (auto label = charset_of(content_type)) {
    if (auto charset = platform::web_charset(*label)) {
      if (auto decoded = platform::to_utf8(bytes, *charset)) return *decoded;
    }
  }
  return text::utf8_lossy(bytes);
}

namespace {

// Status and headers by the rules of the response; answers the Content-Type to decode by.
std::string read_status_and_headers(const net::HttpReply& reply, ApiResponse& out) {
  out.status = static_cast<std::uint16_t>(reply.status);
  std::string content_type;
  for (const auto& [name, value] : reply.headers) {
    if (!net::is_http_token(name)) continue;
    std::string key = text::ascii_lower(name);
    if (key == "content-type") content_type = value;  // the last one, as for the map
    // Content-Type is taken before this check, so a value withheld from the page still chooses the
    // decoding.
    if (!visible_ascii_or_tab(value)) continue;
    // Names are folded to lower case, so a repeated header keeps only its last visible value.
    out.headers[key] = value;
  }
  return content_type;
}

}  // namespace

// Spares a copy of the common body: with no mark, a charset treated as UTF-8 here and well-formed
// bytes, the string is moved out of the reply. Other bodies go through decode_body_text.
ApiResponse read_api_response(net::HttpReply&& reply) {
  ApiResponse out;
  std::string content_type = read_status_and_headers(reply, out);
  const std::string& b = reply.body;
  bool bom = b.size() >= 2 && (b.compare(0, 3, "\xEF\xBB\xBF") == 0 || b.compare(0, 2, "\xFE\xFF") == 0 ||
                               b.compare(0, 2, "\xFF\xFE") == 0);
  auto label = charset_of(content_type);
  auto charset = label ? platform::web_charset(*label) : std::nullopt;
  bool as_utf8 = !charset || charset->system_name.empty();
  if (!bom && as_utf8 && text::is_utf8(b)) {
    out.body = std::move(reply.body);
  } else {
    out.body = decode_body_text(b, content_type);
  }
  return out;
}

// Keeps insertion order, so the fields stay status, body, headers; the strings are moved out,
// which leaves the response spent.
nlohmann::ordered_json api_response_value(ApiResponse&& response) {
  nlohmann::ordered_json headers = nlohmann::ordered_json::object();
  for (auto& [k, v] : response.headers) headers[k] = std::move(v);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["status"] = response.status;
  out["body"] = std::move(response.body);
  out["headers"] = std::move(headers);
  return out;
}

ApiResponse read_api_response(const net::HttpReply& reply) {
  ApiResponse out;
  std::string content_type = read_status_and_headers(reply, out);
  out.body = decode_body_text(reply.body, content_type);
  return out;
}

std::optional<std::string> normalize_http_method(std::string_view method) {
  // A method is ASCII letters and marks: any other byte makes it no token.
  std::string s = text::ascii_upper(method);
  if (!net::is_http_token(s)) return std::nullopt;
  return s;
}

std::string api_url(const std::string& base, std::string_view path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string url = base;
  for (unsigned char c : path) {
    // The percent sign is not escaped, so escapes the page already made survive: "/a b%20c"
    // becomes "/a%20b%20c". Bytes from 0x7F up are escaped singly, C3 A9 giving %C3%A9.
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}') {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 0xF];
    } else {
      url += static_cast<char>(c);
    }
  }
  return url;
}

Outcome api_fetch(AppState& state, const ApiRequest& request, const ApiFetchOptions& options) {
  // Without the leading slash the path would run on from the end of the base, where it could
  // extend the host name.
  if (request.path.empty() || request.path[0] != '/') return Outcome::failure("path must be root-relative");
  std::string url = api_url(api_base(), request.path);
  // Looks at the page's own path; api_url leaves dots and percent signs as they are, so the
  // finding holds for the url too.
  if (has_dot_segment(request.path)) return Outcome::failure("path must not hold dot segments");
  std::optional<std::string> method = normalize_http_method(request.method);
  if (!method) return Outcome::failure("invalid HTTP method");
  if (!is_ordinary_method(*method)) return Outcome::failure("HTTP method " + *method + " is not allowed");

  net::HttpRequest http;
  http.method = *method;
  http.url = url;
  bool page_authorization = false;
  if (request.headers) {
    for (const auto& [name, value] : *request.headers) {
      // These are dropped quietly, while a Host header below fails the request.
      if (is_hop_by_hop(name)) continue;
      if (text::iequals(name, "host")) return Outcome::failure("the page may not set the Host header");
      if (text::iequals(name, "authorization")) page_authorization = true;
      http.headers.emplace_back(name, value);
    }
  }
  if (!page_authorization) {
    std::optional<std::string> key;
    // Read only when the page sent no Authorization, and copied out so the request holds its own
    // key. An empty slot leaves the request without a bearer token.
    if (auto read = state.device_key.with([&](std::optional<std::string>& slot) { key = slot; }); !read)
      return Outcome::failure(read.error());
    http.bearer_token = std::move(key);
  }
  http.body = request.body;

  // Whatever the request carries (the key, the page's own Authorization, the cookies), it
  // goes only to an https base, or over plain http to this machine.
  if (auto allowed = net::credential_target(url); !allowed) return Outcome::failure(allowed.error());
  if (!state.api_client) return Outcome::failure("failed to build http client");

  http.timeout = options.deadline;
  http.cancel = options.cancel;
  net::HttpResult result = state.api_client->perform(http);
  if (!result.reply && result.timed_out) {
    auto ms = options.deadline.count();
    // 1500 reads as "1500 ms" and 30000 as "30 seconds".
    std::string within = ms % 1000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " seconds";
    return Outcome::failure("error sending request for url (" + url + "): the account service did not answer within " +
                            within);
  }
  if (!result.reply) return Outcome::failure(result.error);
  return Outcome::success(api_response_value(read_api_response(std::move(*result.reply))));
}

namespace {

// The page's name for the request, when it gave one to abort it by.
std::optional<std::string> abort_ticket(const Invocation& inv) {
  // A missing or non-text ticket is no error; the request then simply cannot be aborted by the
  // page.
  if (inv.raw_payload || !inv.args.is_object()) return std::nullopt;
  auto it = inv.args.find("ticket");
  if (it == inv.args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Outcome run_api_fetch(const Invocation& inv, AppState& state, const ApiFetchOptions& options) {
  auto req_arg = read_record<ApiRequest>(inv, "req", [](const json& v, ApiRequest& r) { return decode_api_request(v, r); });
  if (!req_arg) return Outcome::failure(req_arg.error());
  ApiRequest req = std::move(req_arg).value();
  // The place is held until the function returns, so the window's count covers the whole request
  // and drops on every way out.
  auto place = state.api_in_flight.enter(inv.window);
  if (!place)
    return Outcome::failure("too many account-service requests at once: " + std::to_string(ApiInFlight::kPerWindow) +
                            " are waiting for an answer already");
  auto ticket = abort_ticket(inv);
  if (!ticket) return api_fetch(state, req, options);
  ApiFetchOptions watched = options;
  // Entered after the place is granted, so a refused request leaves no ticket behind. It replaces
  // any flag given in the options.
  watched.cancel = state.api_aborts.enter(inv.window, *ticket);
  Outcome out = api_fetch(state, req, watched);
  state.api_aborts.leave(inv.window, *ticket);
  return out;
}

Outcome cmd_api_fetch(const Invocation& inv, CommandContext& ctx) { return run_api_fetch(inv, ctx.state); }

Outcome cmd_api_fetch_abort(const Invocation& inv, CommandContext& ctx) {
  std::string ticket;
  auto ticket_arg = read_text(inv, "ticket");
  if (!ticket_arg) return Outcome::failure(ticket_arg.error());
  ticket = std::move(ticket_arg).value();
  // Succeeds whether or not the request is running, since an abort with no match is remembered for
  // it.
  ctx.state.api_aborts.abort(inv.window, ticket);
  return Outcome::success();
}

Outcome cmd_api_base_url(const Invocation&, CommandContext&) { return Outcome::success(api_base()); }

}  // namespace ov
