// A command request as the desktop layer hands it to the program, and the reply it sends back.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace webhost {

struct CommandRequest {
  std::string command;                              // the name the page passed to invoke
  nlohmann::json args = nlohmann::json::object();   // named arguments (not used for raw payloads)
  bool raw_payload = false;                         // true when the body is raw bytes
  std::vector<unsigned char> body;                  // the raw bytes (raw payloads only)
  std::map<std::string, std::string> headers;       // request headers, names lower-cased
  std::string window;                               // label of the calling window, known natively
  std::vector<std::string> repeated_keys;           // JSON pointers into `args` of keys given twice
};

// A command answers exactly one of: a JSON value, or an error string. The value keeps its
// members in the order they were written, for records whose order is part of their form.
struct Reply {
  bool ok = true;
  nlohmann::ordered_json value;
  std::string error;

  static Reply success(nlohmann::ordered_json v = nullptr) { return {true, std::move(v), {}}; }
  static Reply failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

// Sends the reply to the page. May be called from any thread, exactly once.
using Responder = std::function<void(Reply)>;

}  // namespace webhost
