// One camera-service request, on a connection of its own: a total deadline, no redirects
// followed, no proxy (not even the system's), the reply body read up to a cap.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace ov::cameras {

struct BridgeRequest {
  std::string method = "GET";
  std::string url;
  std::string token;  // sent as a bearer token when not empty
  std::optional<std::string> json_body;
  std::chrono::milliseconds timeout{5000};
  std::size_t cap = 2 * 1024 * 1024;
  bool read_error_bodies = false;  // read the body whatever the status
};

enum class BridgeEnd {
  complete,     // status and the whole body
  no_client,    // the client could not be built
  no_answer,    // no status came (refused, name or TLS failure, time-out before the status)
  interrupted,  // the body broke off (or the deadline passed while reading it)
  too_large,    // the body would pass the cap
  bad_header,   // the token (or the method) cannot stand in a header: nothing was sent
};

struct BridgeReply {
  BridgeEnd end = BridgeEnd::no_answer;
  long status = 0;
  std::optional<std::string> content_type;  // as sent, when sent
  std::string body;
};

BridgeReply bridge_fetch(const BridgeRequest& request);

// The standard reason phrase of a status code, or "<unknown status code>".
std::string reason_phrase(long status);

}  // namespace ov::cameras
