#include "api/api_proxy.h"

#include "api/api_base.h"

#include <glib.h>
#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <set>
#include <vector>

namespace ov {

namespace {

using nlohmann::json;

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim_ascii(std::string_view s) {
  auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  std::size_t a = 0, b = s.size();
  while (a < b && is_ws(s[a])) ++a;
  while (b > a && is_ws(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

std::optional<std::string> read_string_field(const json& v, std::string& out) {
  if (!v.is_string()) return wrong_kind(v, "a string");
  out = v.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> read_body_field(const json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::string s;
  if (auto err = read_string_field(v, s)) return err;
  out = std::move(s);
  return std::nullopt;
}

std::optional<std::string> read_headers_field(const json& v, std::optional<HeaderList>& out) {
  if (v.is_null()) {
    out.reset();
    return std::nullopt;
  }
  if (!v.is_object()) return wrong_kind(v, "a map");
  HeaderList list;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it.value().is_string()) return wrong_kind(it.value(), "a string");
    list.emplace_back(it.key(), it.value().get<std::string>());
  }
  out = std::move(list);
  return std::nullopt;
}

// ---- body text ----

void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// UTF-8 with each maximal ill-formed subpart replaced by one U+FFFD.
std::string decode_utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      append_replacement(out);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool bad = false;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n) {
        bad = true;
        break;
      }
      unsigned char c = static_cast<unsigned char>(s[j]);
      if (c < lo || c > hi) {
        bad = true;
        break;
      }
      lo = 0x80;
      hi = 0xBF;
    }
    if (bad) {
      append_replacement(out);
      i = j;  // the offending byte starts the next sequence
      continue;
    }
    out.append(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Anything but UTF-8, through iconv; an undecodable unit becomes U+FFFD.
std::optional<std::string> decode_with_iconv(std::string_view s, const char* from, std::size_t unit) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::vector<char> buf(4096);
  char* in = const_cast<char*>(s.data());
  std::size_t in_left = s.size();
  while (in_left > 0) {
    char* o = buf.data();
    std::size_t o_left = buf.size();
    std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf.data(), buf.size() - o_left);
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (truncated at the end): replace one unit and go on
    append_replacement(out);
    std::size_t skip = std::min(unit, in_left);
    in += skip;
    in_left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* o = buf.data();
  std::size_t o_left = buf.size();
  iconv(cd, nullptr, nullptr, &o, &o_left);
  out.append(buf.data(), buf.size() - o_left);
  iconv_close(cd);
  return out;
}

struct Encoding {
  std::string iconv_name;  // empty: UTF-8
  std::size_t unit;
};

// Charset labels as browsers read them, mapped to what iconv knows them as.
std::optional<Encoding> encoding_for_label(std::string label) {
  label = lower_ascii(trim_ascii(label));
  struct Entry {
    const char* label;
    const char* iconv_name;
    std::size_t unit;
  };
  static const Entry table[] = {
      {"utf-8", nullptr, 1}, {"utf8", nullptr, 1}, {"unicode-1-1-utf-8", nullptr, 1},
      {"unicode11utf8", nullptr, 1}, {"unicode20utf8", nullptr, 1}, {"x-unicode20utf8", nullptr, 1},
      {"utf-16be", "UTF-16BE", 2}, {"unicodefffe", "UTF-16BE", 2},
      {"utf-16le", "UTF-16LE", 2}, {"utf-16", "UTF-16LE", 2}, {"unicode", "UTF-16LE", 2},
      {"unicodefeff", "UTF-16LE", 2}, {"ucs-2", "UTF-16LE", 2}, {"csunicode", "UTF-16LE", 2},
      {"iso-10646-ucs-2", "UTF-16LE", 2},
      {"us-ascii", "CP1252", 1}, {"ascii", "CP1252", 1}, {"ansi_x3.4-1968", "CP1252", 1},
      {"iso-8859-1", "CP1252", 1}, {"iso8859-1", "CP1252", 1}, {"iso88591", "CP1252", 1},
      {"iso_8859-1", "CP1252", 1}, {"iso_8859-1:1987", "CP1252", 1}, {"latin1", "CP1252", 1},
      {"l1", "CP1252", 1}, {"cp819", "CP1252", 1}, {"ibm819", "CP1252", 1}, {"csisolatin1", "CP1252", 1},
      {"iso-ir-100", "CP1252", 1}, {"cp1252", "CP1252", 1}, {"windows-1252", "CP1252", 1},
      {"x-cp1252", "CP1252", 1},
      {"latin2", "ISO-8859-2", 1}, {"l2", "ISO-8859-2", 1}, {"csisolatin2", "ISO-8859-2", 1},
      {"latin9", "ISO-8859-15", 1}, {"l9", "ISO-8859-15", 1}, {"csisolatin9", "ISO-8859-15", 1},
      {"cp1250", "CP1250", 1}, {"x-cp1250", "CP1250", 1}, {"cp1251", "CP1251", 1}, {"x-cp1251", "CP1251", 1},
      {"koi8-r", "KOI8-R", 1}, {"koi8_r", "KOI8-R", 1}, {"koi8", "KOI8-R", 1}, {"koi", "KOI8-R", 1},
      {"cskoi8r", "KOI8-R", 1}, {"koi8-u", "KOI8-U", 1}, {"koi8-ru", "KOI8-U", 1},
      {"macintosh", "MACINTOSH", 1}, {"mac", "MACINTOSH", 1}, {"x-mac-roman", "MACINTOSH", 1},
      {"csmacintosh", "MACINTOSH", 1},
      {"shift_jis", "CP932", 1}, {"shift-jis", "CP932", 1}, {"sjis", "CP932", 1}, {"x-sjis", "CP932", 1},
      {"ms932", "CP932", 1}, {"ms_kanji", "CP932", 1}, {"windows-31j", "CP932", 1}, {"csshiftjis", "CP932", 1},
      {"euc-jp", "EUC-JP", 1}, {"x-euc-jp", "EUC-JP", 1}, {"cseucpkdfmtjapanese", "EUC-JP", 1},
      {"gbk", "GBK", 1}, {"x-gbk", "GBK", 1}, {"gb2312", "GBK", 1}, {"gb_2312", "GBK", 1},
      {"gb_2312-80", "GBK", 1}, {"chinese", "GBK", 1}, {"csgb2312", "GBK", 1}, {"iso-ir-58", "GBK", 1},
      {"csiso58gb231280", "GBK", 1}, {"gb18030", "GB18030", 1},
      {"big5", "BIG5-HKSCS", 1}, {"big5-hkscs", "BIG5-HKSCS", 1}, {"cn-big5", "BIG5-HKSCS", 1},
      {"csbig5", "BIG5-HKSCS", 1}, {"x-x-big5", "BIG5-HKSCS", 1},
      {"euc-kr", "CP949", 1}, {"cseuckr", "CP949", 1}, {"korean", "CP949", 1}, {"windows-949", "CP949", 1},
      {"ks_c_5601-1987", "CP949", 1}, {"ks_c_5601-1989", "CP949", 1}, {"ksc5601", "CP949", 1},
      {"ksc_5601", "CP949", 1}, {"iso-ir-149", "CP949", 1}, {"csksc56011987", "CP949", 1},
  };
  for (const Entry& e : table) {
    if (label == e.label) return Encoding{e.iconv_name ? e.iconv_name : "", e.unit};
  }
  // iso-8859-N and windows-125N in their usual spellings
  for (const char* prefix : {"iso-8859-", "iso8859-", "iso_8859-", "iso8859"}) {
    std::string p = prefix;
    if (label.rfind(p, 0) == 0) {
      std::string num = label.substr(p.size());
      static const std::set<std::string> parts = {"2", "3", "4", "5", "6", "7", "8", "10", "13", "14", "15", "16"};
      if (parts.count(num)) return Encoding{"ISO-8859-" + num, 1};
    }
  }
  if (label.size() == 12 && label.rfind("windows-125", 0) == 0 && label[11] >= '0' && label[11] <= '8') {
    return Encoding{"CP125" + label.substr(11), 1};
  }
  return std::nullopt;
}

// The charset parameter of a Content-Type value, if any.
std::optional<std::string> charset_of(std::string_view content_type) {
  std::size_t semi = content_type.find(';');
  while (semi != std::string_view::npos) {
    std::size_t start = semi + 1;
    std::size_t eq = content_type.find('=', start);
    if (eq == std::string_view::npos) return std::nullopt;
    std::string name = lower_ascii(trim_ascii(content_type.substr(start, eq - start)));
    std::size_t i = eq + 1;
    while (i < content_type.size() && (content_type[i] == ' ' || content_type[i] == '\t')) ++i;
    std::string value;
    if (i < content_type.size() && content_type[i] == '"') {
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
    if (g_ascii_strcasecmp(std::string(name).c_str(), n) == 0) return true;
  }
  return name.size() >= 6 && g_ascii_strncasecmp(name.data(), "proxy-", 6) == 0;
}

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

std::string encode_api_response(const ApiResponse& response) {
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

std::string decode_body_text(std::string_view bytes, std::string_view content_type) {
  auto starts = [&](const char* bom, std::size_t n) {
    return bytes.size() >= n && bytes.substr(0, n) == std::string_view(bom, n);
  };
  if (starts("\xEF\xBB\xBF", 3)) return decode_utf8_lossy(bytes.substr(3));
  if (starts("\xFE\xFF", 2)) return decode_with_iconv(bytes.substr(2), "UTF-16BE", 2).value_or(std::string());
  if (starts("\xFF\xFE", 2)) return decode_with_iconv(bytes.substr(2), "UTF-16LE", 2).value_or(std::string());
  if (auto label = charset_of(content_type)) {
    if (auto enc = encoding_for_label(*label); enc && !enc->iconv_name.empty()) {
      if (auto text = decode_with_iconv(bytes, enc->iconv_name.c_str(), enc->unit)) return *text;
    }
  }
  return decode_utf8_lossy(bytes);
}

namespace {

// Status and headers by the rules of the response; answers the Content-Type to decode by.
std::string read_status_and_headers(const HttpReply& reply, ApiResponse& out) {
  out.status = static_cast<std::uint16_t>(reply.status);
  std::string content_type;
  for (const auto& [name, value] : reply.headers) {
    if (!is_http_token(name)) continue;
    std::string key = lower_ascii(name);
    if (key == "content-type") content_type = value;  // the last one, as for the map
    if (!visible_ascii_or_tab(value)) continue;
    out.headers[key] = value;
  }
  return content_type;
}

}  // namespace

ApiResponse read_api_response(HttpReply&& reply) {
  ApiResponse out;
  std::string content_type = read_status_and_headers(reply, out);
  const std::string& b = reply.body;
  bool bom = b.size() >= 2 && (b.compare(0, 3, "\xEF\xBB\xBF") == 0 || b.compare(0, 2, "\xFE\xFF") == 0 ||
                               b.compare(0, 2, "\xFF\xFE") == 0);
  auto label = charset_of(content_type);
  auto enc = label ? encoding_for_label(*label) : std::nullopt;
  bool as_utf8 = !enc || enc->iconv_name.empty();
  if (!bom && as_utf8 && g_utf8_validate(b.data(), static_cast<gssize>(b.size()), nullptr)) {
    out.body = std::move(reply.body);
  } else {
    out.body = decode_body_text(b, content_type);
  }
  return out;
}

nlohmann::ordered_json api_response_value(ApiResponse&& response) {
  nlohmann::ordered_json headers = nlohmann::ordered_json::object();
  for (auto& [k, v] : response.headers) headers[k] = std::move(v);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["status"] = response.status;
  out["body"] = std::move(response.body);
  out["headers"] = std::move(headers);
  return out;
}

ApiResponse read_api_response(const HttpReply& reply) {
  ApiResponse out;
  std::string content_type = read_status_and_headers(reply, out);
  out.body = decode_body_text(reply.body, content_type);
  return out;
}

std::optional<std::string> normalize_http_method(std::string_view method) {
  if (method.empty() || !g_utf8_validate(method.data(), static_cast<gssize>(method.size()), nullptr)) {
    return std::nullopt;
  }
  gchar* up = g_utf8_strup(method.data(), static_cast<gssize>(method.size()));
  std::string s = up ? up : "";
  g_free(up);
  if (!is_http_token(s)) return std::nullopt;
  return s;
}

std::string api_url(const std::string& base, std::string_view path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string url = base;
  for (unsigned char c : path) {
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
  if (request.path.empty() || request.path[0] != '/') return Outcome::failure("path must be root-relative");
  std::string url = api_url(api_base(), request.path);
  if (has_dot_segment(request.path)) return Outcome::failure("path must not hold dot segments");
  std::optional<std::string> method = normalize_http_method(request.method);
  if (!method) return Outcome::failure("invalid HTTP method");
  if (!is_ordinary_method(*method)) return Outcome::failure("HTTP method " + *method + " is not allowed");

  HttpRequest http;
  http.method = *method;
  http.url = url;
  bool page_authorization = false;
  if (request.headers) {
    for (const auto& [name, value] : *request.headers) {
      if (is_hop_by_hop(name)) continue;
      if (g_ascii_strcasecmp(name.c_str(), "host") == 0) return Outcome::failure("the page may not set the Host header");
      if (g_ascii_strcasecmp(name.c_str(), "authorization") == 0) page_authorization = true;
      http.headers.emplace_back(name, value);
    }
  }
  if (!page_authorization) {
    std::optional<std::string> key;
    if (auto read = state.device_key.with([&](std::optional<std::string>& slot) { key = slot; }); !read)
      return Outcome::failure(read.error());
    http.bearer_token = std::move(key);
  }
  http.body = request.body;

  // Whatever the request carries (the key, the page's own Authorization, the cookies), it
  // goes only to an https base, or over plain http to this machine.
  if (auto allowed = credential_target(url); !allowed) return Outcome::failure(allowed.error());
  if (!state.api_client) return Outcome::failure("failed to build http client");

  http.timeout = options.deadline;
  http.cancel = options.cancel;
  HttpResult result = state.api_client->perform(http);
  if (!result.reply && result.timed_out) {
    auto ms = options.deadline.count();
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
  auto place = state.api_in_flight.enter(inv.window);
  if (!place)
    return Outcome::failure("too many account-service requests at once: " + std::to_string(ApiInFlight::kPerWindow) +
                            " are waiting for an answer already");
  auto ticket = abort_ticket(inv);
  if (!ticket) return api_fetch(state, req, options);
  ApiFetchOptions watched = options;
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
  ctx.state.api_aborts.abort(inv.window, ticket);
  return Outcome::success();
}

Outcome cmd_api_base_url(const Invocation&, CommandContext&) { return Outcome::success(api_base()); }

}  // namespace ov
