// One HTTP exchange over libcurl, with the options each use sets for itself: deadlines, a cap
// on the body, redirects followed or not, proxy or not, a fresh connection or a pooled one.
// Blocking: call it from a worker thread.
#pragma once

#include "net/headers.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ov::net {

enum class Connection {
  reuse,       // a live connection of the handle may carry it
  fresh,       // a new connection, which may be kept for later requests
  single_use,  // a new connection, closed once the exchange ends
};

struct Request {
  std::string method = "GET";  // an HTTP method token, sent as given
  std::string url;             // absolute http or https URL
  HeaderList headers;          // sent as given, in order; an empty value is sent empty
  std::optional<std::string> body;
  std::string user_agent;  // none sent when empty

  // The longest the whole exchange may take; none: as long as it takes.
  std::optional<std::chrono::milliseconds> deadline;
  std::optional<std::chrono::milliseconds> connect_deadline;
  // Fewer than one byte a second for this long ends the exchange as timed out.
  std::optional<std::chrono::seconds> stall;

  // The largest body taken in; a longer one ends the exchange with `too_large`.
  std::uint64_t max_body_bytes = 16u * 1024 * 1024;
  // Where body bytes go instead of the reply's `body`; answering false ends the exchange.
  std::function<bool(std::string_view)> body_sink;
  // When false, a final status outside 200-299 answers with its headers alone: no body is read.
  bool read_error_bodies = true;

  // Redirects libcurl follows itself, only to these protocols ("https"); 0: none is followed
  // and a redirect is the answer.
  int max_redirects = 0;
  std::string redirect_protocols = "http,https";

  bool proxy = true;  // false: straight to the host, whatever the environment names
  Connection connection = Connection::reuse;

  // Once this reads true the exchange ends (within about a second) with `cancelled`.
  std::shared_ptr<const std::atomic<bool>> cancel;
  // Bytes received so far and the total when announced (else 0).
  std::function<void(std::uint64_t received, std::uint64_t total)> progress;
};

struct Exchange {
  bool ok = false;        // the exchange ran to its end (whatever the status)
  bool answered = false;  // a final status line and its headers came
  long status = 0;        // of the final reply, once its status line came
  HeaderList headers;     // of the final reply, names as the server wrote them, values as bytes
  std::string body;       // the body as bytes, unless a sink took it
  std::uint64_t received = 0;  // body bytes taken in

  bool too_large = false;  // the body would have passed the cap
  bool timed_out = false;  // a deadline or the stall time passed
  bool cancelled = false;  // ended by the cancel flag
  bool cut_short = false;  // the connection broke off during the body
  bool no_client = false;  // no handle could be made, or libcurl is not set up
  std::string error;       // when not `ok`: libcurl's description
};

// On a handle of its own, discarded afterwards with its connection (see `Session` for a pool
// of handles that keep theirs and share one cookie store).
Exchange perform(const Request& request);

}  // namespace ov::net
