/*
 * Sends a request and follows its redirects one hop at a time, deciding before each hop what may
 * still be sent. HttpClient::perform works on local copies of the method, body, headers and token,
 * which the redirect rules change while the caller's request stays as it was. While the chain
 * stays on the starting origin, hops go through the shared session with its cookies; after that
 * they use a separate handle. The loop ends with a reply that is not a followable redirect, or
 * with an error text.
 */
#include "net/http_client.h"

#include "common/text.h"
#include "net/transfer.h"
#include "net/url.h"

#include <algorithm>

namespace ov::net {

namespace {

constexpr int kMaxRedirects = 10;
using text::iequals;

// Where a request goes: the scheme, host (lower case, IPv6 in brackets) and port (the scheme's
// default when not written) of `url`, read relative to `base` when given.
ov::Result<Url> parse_target(const std::string& url, const std::string* base = nullptr) {
  return parse_url(url, {.base = base});
}

// A change of scheme alone is judged by direction: on one host and port, http to https passes and
// https to http does not. Moving from port 80 to 443 already fails on the port.
bool same_origin_for_credentials(const Url& from, const Url& to) {
  if (from.host != to.host || from.port != to.port) return false;
  if (from.scheme == "https" && to.scheme != "https") return false;
  return true;
}

bool is_credential_header(std::string_view name) {
  return iequals(name, "authorization") || iequals(name, "cookie") || iequals(name, "proxy-authorization");
}

}  // namespace

// Applies the same test as the redirect loop in perform. If either address does not parse, the
// answer is false, so credentials stay behind.
bool credentials_follow_redirect(const std::string& from, const std::string& to) {
  auto a = parse_target(from);
  auto b = parse_target(to, &from);
  if (!a || !b) return false;
  return same_origin_for_credentials(a.value(), b.value());
}

ov::Status credential_target(const std::string& url) {
  auto parsed = parse_target(url);
  if (!parsed) return ov::fail("error sending request for url (" + url + "): " + parsed.error());
  const Url& t = parsed.value();
  if (t.scheme == "https") return ov::done();
  if (t.scheme == "http" && is_loopback_host(t.host)) return ov::done();
  return ov::fail("refusing to send an account request to " + t.scheme + "://" + t.host +
                       ": the API base must use https (plain http is allowed only on a loopback address)");
}

HttpClient::HttpClient(std::string user_agent) : user_agent_(std::move(user_agent)) {}

HttpResult HttpClient::perform(const HttpRequest& request) {
  HttpResult result;
  if (!session_.valid()) {
    result.error = "http client is not available";
    return result;
  }
  // Returns a copy of `result` with the flags set so far, so timed_out and cancelled must be set
  // before this is called.
  auto fail = [&](const std::string& url, const std::string& why) {
    result.reply.reset();
    result.error = "error sending request for url (" + url + "): " + why;
    return result;
  };

  Url target;
  auto first = parse_target(request.url);
  if (!first) return fail(request.url, first.error());
  target = std::move(first).value();
  // Checked before the first hop, so a refused address is never contacted with the token.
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
  // Taken once, before the first hop, so that all hops draw on one time budget.
  const auto started = std::chrono::steady_clock::now();

  for (int hop = 0;; ++hop) {
    // Stops an unsupported scheme in the caller's own URL; a redirect to such a scheme is handed
    // back as the reply further down and does not get here.
    if (target.scheme != "http" && target.scheme != "https") {
      return fail(target.url, "unsupported URL scheme " + target.scheme);
    }
    for (const auto& [name, value] : headers) {
      if (!is_http_token(name)) return fail(target.url, "invalid HTTP header name");
      if (!is_valid_header_value(value)) return fail(target.url, "invalid HTTP header value for " + name);
    }

    // Looked at before every hop, so a cancel that arrives between two hops does not start another
    // exchange.
    if (request.cancel && request.cancel->load()) {
      result.cancelled = true;
      return fail(target.url, kRequestCancelled);
    }
    Request hop_request;
    hop_request.method = method;
    hop_request.url = target.url;
    hop_request.headers = headers;
    if (bearer) hop_request.headers.emplace_back("Authorization", "Bearer " + *bearer);
    hop_request.body = body;
    hop_request.user_agent = user_agent_;
    hop_request.max_body_bytes = kMaxReplyBytes;
    hop_request.cancel = request.cancel;
    // Each hop gets what is left: with a timeout of 5000 ms and 1200 ms spent, the next deadline
    // is 3800 ms. When nothing is left, 1 ms keeps the deadline positive and lets the hop end as
    // an ordinary time-out.
    if (request.timeout) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      hop_request.deadline = std::max(*request.timeout - spent, std::chrono::milliseconds(1));
    }
    // On a reused connection that closes before any reply, libcurl sends the request again on
    // its own. A write may have been carried out already, so it goes on a connection of its
    // own, where a dropped reply is a failure.
    if (method != "GET" && method != "HEAD" && method != "OPTIONS") hop_request.connection = Connection::fresh;

    // Off the origin the credentials were meant for, the request leaves the cookie store alone.
    Exchange x = trusted ? session_.perform(hop_request) : net::perform(hop_request);
    if (x.no_client) return fail(target.url, "out of memory");
    if (!x.ok) {
      std::string why = x.too_large  ? "the reply is larger than " + std::to_string(kMaxReplyBytes >> 20) + " MiB"
                        : x.cancelled ? std::string(kRequestCancelled)
                                      : x.error;
      result.timed_out = x.timed_out;
      result.cancelled = x.cancelled;
      // A status means the server had begun to answer, so the error tells of reading the reply and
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
      // If the header occurs more than once, the last one wins. The pointer refers into
      // reply.headers, so it must be used before `reply` is moved away.
      for (const auto& [name, value] : reply.headers) {
        if (iequals(name, "location")) location = &value;
      }
    }
    Url next;
    auto parsed_next = location ? parse_target(*location, &target.url) : ov::Result<Url>(ov::fail("no location"));
    if (parsed_next) next = std::move(parsed_next).value();
    if (!location || !parsed_next || (next.scheme != "http" && next.scheme != "https")) {
      result.reply = std::move(reply);  // not a redirect we can follow: the answer itself
      return result;
    }
    // Hop 0 is the original request, so ten redirects lead to hop 10, and a further redirect in
    // that reply is the one that fails.
    if (hop >= kMaxRedirects) {
      result.error = "error following redirect for url (" + target.url + "): too many redirects";
      return result;
    }
    // These three turn into a request without a body, and the headers that described the body go
    // with it. HEAD stays HEAD, while POST becomes GET. 307 and 308 skip this block and repeat the
    // same method and body.
    if (reply.status == 301 || reply.status == 302 || reply.status == 303) {
      body.reset();
      if (method != "GET" && method != "HEAD") method = "GET";
      std::erase_if(headers, [](const auto& hd) {
        return iequals(hd.first, "content-type") || iequals(hd.first, "content-length") ||
               iequals(hd.first, "content-encoding") || iequals(hd.first, "transfer-encoding");
      });
    }
    // Compares neighbouring hops, but `trusted` is never set again: in a chain from A to B and
    // back to A, the last hop still goes without token and cookies.
    if (trusted && !same_origin_for_credentials(target, next)) {
      trusted = false;
      bearer.reset();
      std::erase_if(headers, [](const auto& hd) { return is_credential_header(hd.first); });
    }
    target = std::move(next);
  }
}

void HttpClient::clear_cookies() { session_.clear_cookies(); }

// The constructor cannot report a failed session set-up, so it is asked for here and turned into
// nullptr.
std::shared_ptr<HttpClient> build_http_client(const std::string& user_agent) {
  auto client = std::make_shared<HttpClient>(user_agent);
  if (!client->valid()) return nullptr;
  return client;
}

}  // namespace ov::net
