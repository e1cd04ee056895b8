// The client for requests that carry credentials (the account service's, for the /api/ proxy
// and the sign-in commands): exchanges of `Session`, one in-memory cookie store for all of its
// requests, a fixed user agent, and no overall time-out unless a request asks for one.
//
// Redirects are followed (at most 10), but credentials never leave the origin they were meant
// for: once a redirect goes to another host or port, or from https to http, the rest of the
// chain is sent without the bearer token, without any Authorization or Cookie header and
// without the cookie store (nothing is sent from it and nothing is stored into it).
//
// A request other than GET, HEAD or OPTIONS goes on a new connection, so that a reply lost
// after the service read it is a failure and never a silent second send.
#pragma once

#include "common/result.h"
#include "net/headers.h"
#include "net/session.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ov::net {

struct HttpRequest {
  std::string method = "GET";  // an HTTP method token, sent as given
  std::string url;             // absolute http or https URL
  HeaderList headers;          // sent as given, in order
  std::optional<std::string> body;
  // Sent as "Authorization: Bearer <token>". Never written to any log, and dropped on a
  // redirect that leaves the request's origin.
  std::optional<std::string> bearer_token;
  // The longest the whole exchange (redirects included) may take; none: as long as it takes.
  std::optional<std::chrono::milliseconds> timeout;
  // Once this reads true the exchange ends (within about a second) with kRequestCancelled.
  std::shared_ptr<const std::atomic<bool>> cancel;
};

inline constexpr const char* kRequestCancelled = "the request was cancelled";

// The largest reply body a request takes in; a longer one fails the request.
inline constexpr std::size_t kMaxReplyBytes = 16u * 1024 * 1024;

struct HttpReply {
  long status = 0;
  HeaderList headers;  // of the final reply, names as the server wrote them, values as bytes
  std::string body;    // the whole body, as bytes
};

// Exactly one of `reply` or `error` is meaningful: `error` is set when no reply came.
struct HttpResult {
  std::optional<HttpReply> reply;
  std::string error;
  bool timed_out = false;  // no reply within the request's timeout
  bool cancelled = false;  // ended by the request's cancel flag
};

class HttpClient {
 public:
  explicit HttpClient(std::string user_agent);
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  bool valid() const { return session_.valid(); }
  const std::string& user_agent() const { return user_agent_; }

  // Sends the request and waits for the whole reply, following redirects. Blocking: call it
  // from a worker thread. Safe to call from several threads at once.
  HttpResult perform(const HttpRequest& request);

  // Forgets every cookie of the shared store.
  void clear_cookies();

 private:
  std::string user_agent_;
  Session session_;  // the connections and the cookie store of trusted requests
};

// Answers nullptr when the client cannot be built.
std::shared_ptr<HttpClient> build_http_client(const std::string& user_agent);

// Where account credentials may go: https anywhere, plain http only to a loopback address
// (127.0.0.0/8, ::1, localhost). Fails with the text to answer when `url` may not receive them;
// a URL that does not parse answers the same text as a failed send.
ov::Status credential_target(const std::string& url);

// Whether a redirect from `from` to `to` (which may be relative) still carries credentials:
// only on the same host and port, and never from https to http.
bool credentials_follow_redirect(const std::string& from, const std::string& to);

}  // namespace ov::net
