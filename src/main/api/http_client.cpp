/*
 * Sends an HTTP request and follows its redirects hop by hop, deciding at each hop whether
 * credentials still go along. libcurl's URL parser turns every address into a Target, and the
 * checks on scheme, host and port work on that normalised form. With a bearer token the first
 * target must pass credential_target before anything is sent. After that, perform loops over
 * working copies of method, body, headers and token, which redirects may strip but do not restore.
 * One time budget covers the whole chain.
 */
#include "api/http_client.h"

#include "net/transfer.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ov {

namespace {

// Counts redirects, not requests: hop starts at 0 and is compared after a reply, so up to eleven
// requests go out and a redirect in the eleventh reply is the error.
constexpr int kMaxRedirects = 10;
using net::ieq;

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which a plain char above 0x7F may be, hence the
  // unsigned step.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The parts of a URL that decide where a request goes.
struct Target {
  std::string url;  // normalised by the parser
  std::string scheme;
  std::string host;  // lower case, IPv6 in brackets
  std::string port;  // always present (the scheme's default when not written)
};

// Parses `url` (relative to `base` when given). Answers the parser's description on failure.
ov::Result<Target> parse_target(const std::string& url, const std::string* base = nullptr) {
  CURLU* u = curl_url();
  if (!u) return ov::fail("out of memory");
  CURLUcode rc = CURLUE_OK;
  if (base) rc = curl_url_set(u, CURLUPART_URL, base->c_str(), 0);
  // Setting a URL on a handle that already holds one resolves it against that one: with a base
  // path /a/b, `c` becomes /a/c.
  if (rc == CURLUE_OK) rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) {
    std::string why = curl_url_strerror(rc);
    curl_url_cleanup(u);
    return ov::fail(why);
  }
  auto get = [&](CURLUPart part, unsigned flags, std::string& dst) {
    char* s = nullptr;
    CURLUcode r = curl_url_get(u, part, &s, flags);
    if (r == CURLUE_OK && s) dst = s;
    curl_free(s);
    return r;
  };
  Target t;
  rc = get(CURLUPART_URL, 0, t.url);
  if (rc == CURLUE_OK) rc = get(CURLUPART_SCHEME, 0, t.scheme);
  if (rc == CURLUE_OK) rc = get(CURLUPART_HOST, 0, t.host);
  // A failure here leaves the port empty and does not fail the parse. The flag fills in the
  // scheme's default, so an https URL without a port compares equal to one that writes 443.
  if (rc == CURLUE_OK) get(CURLUPART_PORT, CURLU_DEFAULT_PORT, t.port);
  curl_url_cleanup(u);
  if (rc != CURLUE_OK) return ov::fail(curl_url_strerror(rc));
  t.scheme = lower(t.scheme);
  t.host = lower(t.host);
  return t;
}

bool is_loopback_host(std::string host) {
  if (host == "localhost") return true;  // libcurl resolves it to loopback itself
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    auto zone = host.find('%');
    if (zone != std::string::npos) host.resize(zone);
    in6_addr a6{};
    if (inet_pton(AF_INET6, host.c_str(), &a6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
    // An IPv4-mapped address keeps its IPv4 part in bytes 12 to 15, so byte 12 is the first octet.
    return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
  }
  in_addr a4{};
  if (inet_aton(host.c_str(), &a4) != 1) return false;  // same forms the resolver accepts
  // The whole 127 block counts, not one address. The short form 127.1 is read as 0x7F000001, and
  // shifting that right by 24 leaves 127.
  return (ntohl(a4.s_addr) >> 24) == 127;
}

// Host and port must both match, and https may not step down to http. Going from http on its
// default port to https on its default port also fails, since 80 differs from 443.
bool same_origin_for_credentials(const Target& from, const Target& to) {
  if (from.host != to.host || from.port != to.port) return false;
  if (from.scheme == "https" && to.scheme != "https") return false;
  return true;
}

bool is_credential_header(std::string_view name) {
  return ieq(name, "authorization") || ieq(name, "cookie") || ieq(name, "proxy-authorization");
}

}  // namespace

bool credentials_follow_redirect(const std::string& from, const std::string& to) {
  auto a = parse_target(from);
  auto b = parse_target(to, &from);
  if (!a || !b) return false;
  return same_origin_for_credentials(a.value(), b.value());
}

ov::Status credential_target(const std::string& url) {
  auto parsed = parse_target(url);
  if (!parsed) return ov::fail("error sending request for url (" + url + "): " + parsed.error());
  const Target& t = parsed.value();
  if (t.scheme == "https") return ov::done();
  if (t.scheme == "http" && is_loopback_host(t.host)) return ov::done();
  return ov::fail("refusing to send an account request to " + t.scheme + "://" + t.host +
                       ": the API base must use https (plain http is allowed only on a loopback address)");
}

HttpClient::HttpClient(std::string user_agent) : user_agent_(std::move(user_agent)) {}

// A reply with any status that is not a followable redirect comes back as a reply, 4xx and 5xx
// included, so callers must check the status themselves. An error means that no usable answer was
// received.
HttpResult HttpClient::perform(const HttpRequest& request) {
  HttpResult result;
  if (!session_.valid()) {
    result.error = "http client is not available";
    return result;
  }
  // Flags such as timed_out and cancelled survive this call, so they are set on the result
  // beforehand.
  auto fail = [&](const std::string& url, const std::string& why) {
    result.reply.reset();
    result.error = "error sending request for url (" + url + "): " + why;
    return result;
  };

  Target target;
  auto first = parse_target(request.url);
  if (!first) return fail(request.url, first.error());
  target = std::move(first).value();
  // Only a bearer token triggers this check. A caller with a secret in the body has to call
  // credential_target itself, as sign-in does.
  if (request.bearer_token) {
    if (auto allowed = credential_target(target.url); !allowed) {
      result.error = allowed.error();
      return result;
    }
  }

  std::string method = request.method;
  std::optional<std::string> body = request.body;
  HeaderList headers = request.headers;
  std::optional<std::string> bearer = request.bearer_token;
  bool trusted = true;  // still on the origin the credentials were meant for
  const auto started = std::chrono::steady_clock::now();

  for (int hop = 0;; ++hop) {
    if (target.scheme != "http" && target.scheme != "https") {
      return fail(target.url, "unsupported URL scheme " + target.scheme);
    }
    for (const auto& [name, value] : headers) {
      if (!is_http_token(name)) return fail(target.url, "invalid HTTP header name");
      if (!is_valid_header_value(value)) return fail(target.url, "invalid HTTP header value for " + name);
    }

    if (request.cancel && request.cancel->load()) {
      result.cancelled = true;
      return fail(target.url, kRequestCancelled);
    }
    net::Request hop_request;
    hop_request.method = method;
    hop_request.url = target.url;
    hop_request.headers = headers;
    if (bearer) hop_request.headers.emplace_back("Authorization", "Bearer " + *bearer);
    hop_request.body = body;
    hop_request.user_agent = user_agent_;
    hop_request.max_body_bytes = kMaxReplyBytes;
    hop_request.cancel = request.cancel;
    if (request.timeout) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      // Each hop gets what is left of the one timeout: with 60000 ms allowed and 45000 spent, the
      // next hop has 15000. An overspent budget still yields 1 ms, not zero or a negative
      // deadline.
      hop_request.deadline = std::max(*request.timeout - spent, std::chrono::milliseconds(1));
    }
    // On a reused connection that closes before any reply, libcurl sends the request again on
    // its own. A write may have been carried out already, so it goes on a connection of its
    // own, where a dropped reply is a failure.
    if (method != "GET" && method != "HEAD" && method != "OPTIONS") hop_request.connection = net::Connection::fresh;

    // Off the origin the credentials were meant for, the request leaves the cookie store alone.
    net::Exchange x = trusted ? session_.perform(hop_request) : net::perform(hop_request);
    if (x.no_client) return fail(target.url, "out of memory");
    if (!x.ok) {
      std::string why = x.too_large  ? "the reply is larger than " + std::to_string(kMaxReplyBytes >> 20) + " MiB"
                        : x.cancelled ? std::string(kRequestCancelled)
                                      : x.error;
      result.timed_out = x.timed_out;
      result.cancelled = x.cancelled;
      // A status means the reply had begun, so the failure is reported as one of reading the body,
      // not of sending the request.
      if (x.status > 0) {
        result.error = "error reading the response body from url (" + target.url + "): " + why;
        return result;
      }
      return fail(target.url, why);
    }
    HttpReply reply;
    reply.status = x.status;
    reply.body = std::move(x.body);
    reply.headers = std::move(x.headers);

    bool redirect = reply.status == 301 || reply.status == 302 || reply.status == 303 || reply.status == 307 ||
                    reply.status == 308;
    const std::string* location = nullptr;
    if (redirect) {
      // The loop does not stop at the first match, so the last Location header wins. The pointer
      // refers into reply.headers and is used only before the reply is moved away.
      for (const auto& [name, value] : reply.headers) {
        if (ieq(name, "location")) location = &value;
      }
    }
    Target next;
    auto parsed_next = location ? parse_target(*location, &target.url) : ov::Result<Target>(ov::fail("no location"));
    if (parsed_next) next = std::move(parsed_next).value();
    if (!location || !parsed_next || (next.scheme != "http" && next.scheme != "https")) {
      result.reply = std::move(reply);  // not a redirect we can follow: the answer itself
      return result;
    }
    if (hop >= kMaxRedirects) {
      result.error = "error following redirect for url (" + target.url + "): too many redirects";
      return result;
    }
    // A POST answered by 302 goes on as a GET without body, and the headers describing that body
    // go with it. HEAD stays HEAD. After 307 or 308 the method and body are repeated unchanged.
    if (reply.status == 301 || reply.status == 302 || reply.status == 303) {
      body.reset();
      if (method != "GET" && method != "HEAD") method = "GET";
      std::erase_if(headers, [](const auto& hd) {
        return ieq(hd.first, "content-type") || ieq(hd.first, "content-length") ||
               ieq(hd.first, "content-encoding") || ieq(hd.first, "transfer-encoding");
      });
    }
    // This happens at most once per request: a later redirect back to the first origin does not
    // bring the token or the removed headers back.
    if (trusted && !same_origin_for_credentials(target, next)) {
      trusted = false;
      bearer.reset();
      std::erase_if(headers, [](const auto& hd) { return is_credential_header(hd.first); });
    }
    target = std::move(next);
  }
}

void HttpClient::clear_cookies() { session_.clear_cookies(); }

// Answers nullptr when the client reports itself unusable, so holders of the shared pointer test
// it before use.
std::shared_ptr<HttpClient> build_http_client(const std::string& user_agent) {
  auto client = std::make_shared<HttpClient>(user_agent);
  if (!client->valid()) return nullptr;
  return client;
}

}  // namespace ov
