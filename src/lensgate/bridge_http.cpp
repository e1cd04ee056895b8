/*
 * Performs one blocking HTTP request through libcurl and tells how it ended. bridge_fetch refuses
 * unusable header text first, then sets up a handle used for this request alone; while it runs,
 * on_header and on_body fill the reply and set flags in a Transfer on bridge_fetch's stack. After
 * the transfer those flags, read before libcurl's own result code, choose the BridgeEnd.
 * reason_phrase stands apart and only maps status numbers to text.
 */
#include "lensgate/bridge_http.h"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <mutex>

namespace ov::lensgate {

namespace {

// Passed to both callbacks as a raw pointer; it stays valid because curl_easy_perform returns only
// after the last callback.
struct Transfer {
  const BridgeRequest* request = nullptr;
  BridgeReply* reply = nullptr;
  long last_status = 0;
  bool headers_done = false;
  bool over_cap = false;
  bool skip_body = false;
};

// The name must be given in lower case, since only the line's side is folded.
bool ieq_prefix(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    auto sp = line.find(' ');
    // "HTTP/1.1 404 Not Found" yields 404 from the three characters after the first space; without
    // a space the status is 0 and the block is not taken as an answer.
    t->last_status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    // Each status line starts a new header block, so a Content-Type from an interim reply is not
    // kept for the final one.
    t->reply->content_type.reset();
  } else if (ieq_prefix(line, "content-type:")) {
    std::string_view value = line.substr(13);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
      value.remove_suffix(1);
    t->reply->content_type = std::string(value);
  } else if (line == "\r\n" || line == "\n") {
    // Informational replies (1xx) are followed by the real one.
    if (t->last_status >= 200) {
      t->headers_done = true;
      t->reply->status = t->last_status;
      bool ok = t->last_status >= 200 && t->last_status <= 299;
      if (!ok && !t->request->read_error_bodies) t->skip_body = true;
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Taking fewer bytes than offered makes libcurl end the transfer with a write error, which
  // bridge_fetch does not report because it checks skip_body first.
  if (t->skip_body) return 0;  // the status alone answers
  // A body of exactly cap bytes passes: with a cap of 10 and 8 held, 2 more fit, while 3 more end
  // the transfer and none of them is kept.
  if (t->reply->body.size() + n > t->request->cap) {
    t->over_cap = true;
    return 0;
  }
  t->reply->body.append(data, n);
  return n;
}

// Header text: no line break, NUL or other control character but the tab. A line break would
// end the header and start another of the sender's choosing.
bool header_value_ok(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

// The method goes into the request line as given, so a space, which would split that line, is
// refused along with the empty method.
bool method_ok(std::string_view method) {
  if (method.empty()) return false;
  for (unsigned char c : method)
    if (!std::isalnum(c) && !std::strchr("!#$%&'*+-.^_`|~", c)) return false;
  return true;
}

std::once_flag g_init;

}  // namespace

BridgeReply bridge_fetch(const BridgeRequest& request) {
  BridgeReply reply;
  if (!header_value_ok(request.token) || !method_ok(request.method)) {
    reply.end = BridgeEnd::bad_header;
    return reply;
  }
  std::call_once(g_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) {
    reply.end = BridgeEnd::no_client;
    return reply;
  }
  Transfer t{&request, &reply};
  curl_slist* headers = nullptr;
  std::string auth;
  if (!request.token.empty()) {
    auth = "Authorization: Bearer " + request.token;
    headers = curl_slist_append(headers, auth.c_str());
  }
  if (request.json_body) headers = curl_slist_append(headers, "Content-Type: application/json");
  // A header name without a value removes the one libcurl may add itself, so a body is sent
  // without waiting for 100 Continue.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is answered as it is, so the bearer token is not sent on to another address.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty proxy string also overrides proxy settings from the environment.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  if (request.method == "GET" && !request.json_body) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST" && !request.json_body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // Without an explicit empty body libcurl would fetch one from its read callback, by default
    // standard input.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  } else {
    // This changes only the method word; a JSON body set below still goes out with it, also for
    // GET.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.json_body) {
    // libcurl keeps the pointer without copying, so the request must live until the transfer ends;
    // the explicit size lets the body hold NUL bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.json_body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.json_body->c_str());
  }

  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  // No final header block arrived: a failed connection, for example, or a timeout before the
  // headers ended. The flags come before rc, because both deliberate stops also make rc an error.
  if (!t.headers_done) {
    reply.end = BridgeEnd::no_answer;
  } else if (t.skip_body) {
    reply.end = BridgeEnd::complete;
    reply.body.clear();
  } else if (t.over_cap) {
    reply.end = BridgeEnd::too_large;
  } else if (rc != CURLE_OK) {
    reply.end = BridgeEnd::interrupted;
  } else {
    reply.end = BridgeEnd::complete;
  }
  return reply;
}

std::string reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

}  // namespace ov::lensgate
