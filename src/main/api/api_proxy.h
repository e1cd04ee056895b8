// The /api/ proxy: the pages' account-service requests, sent natively with the shared client
// and, unless the page sent its own Authorization, the device key as a bearer token.
#pragma once

#include "commands/app_state.h"
#include "commands/command.h"
#include "commands/commands.h"
#include "net/http_client.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ov {

// The argument `req` of api_fetch and auth_sign_in.
struct ApiRequest {
  std::string method;
  std::string path;                   // root-relative, with query
  std::optional<std::string> body;    // sent as given
  std::optional<net::HeaderList> headers;  // by name, as given
};

// The answer of api_fetch and auth_sign_in.
struct ApiResponse {
  std::uint16_t status = 0;
  std::string body;                            // the whole reply body as text
  std::map<std::string, std::string> headers;  // lower-case names; last value wins
};

// Reads an ApiRequest from its object or four-element array form. Answers the reason when
// the value cannot be read (the text that follows "invalid args `req` for command ...: ").
std::optional<std::string> decode_api_request(const nlohmann::json& value, ApiRequest& out);

// {"status":…,"body":…,"headers":{…}}, compact, keys in that order.
std::string encode_api_response(const ApiResponse& response);
nlohmann::json to_json(const ApiResponse& response);

// Status, filtered headers and body text of a reply, as both api_fetch and auth_sign_in read it.
ApiResponse read_api_response(const net::HttpReply& reply);
// The same, taking the body over instead of copying it when it is UTF-8 already.
ApiResponse read_api_response(net::HttpReply&& reply);
// The response as the command answers it, keys in order; the body is moved, not copied.
nlohmann::ordered_json api_response_value(ApiResponse&& response);
// The body as text: by the charset of `content_type` (UTF-8 when none or unknown), a byte-order
// mark honoured, malformed sequences replaced by U+FFFD.
std::string decode_body_text(std::string_view bytes, std::string_view content_type);

// The method upper-cased (Unicode upper-casing); nullopt when it is not a valid method token.
std::optional<std::string> normalize_http_method(std::string_view method);

// The URL of a root-relative path under `base`; bytes that cannot stand in a URL as they are
// (blanks, controls, non-ASCII, quotes and angle brackets) are percent-encoded.
std::string api_url(const std::string& base, std::string_view path);

// The longest a proxied request may take, redirects included.
inline constexpr std::chrono::milliseconds kApiFetchDeadline{60000};

struct ApiFetchOptions {
  std::chrono::milliseconds deadline = kApiFetchDeadline;
  // Ends the request early once set (the page aborted it).
  std::shared_ptr<const std::atomic<bool>> cancel;
};

// The proxy itself, after the arguments were read. Blocking: runs on a worker thread.
Outcome api_fetch(AppState& state, const ApiRequest& request, const ApiFetchOptions& options = {});
// Reads the `req` argument (and the optional `ticket` the page may abort it by) and runs api_fetch.
Outcome run_api_fetch(const Invocation& inv, AppState& state, const ApiFetchOptions& options = {});

// Command table entries.
Outcome cmd_api_fetch(const Invocation& inv, CommandContext& ctx);        // task
Outcome cmd_api_fetch_abort(const Invocation& inv, CommandContext& ctx);  // sync: {ticket}
Outcome cmd_api_base_url(const Invocation& inv, CommandContext& ctx);     // sync

}  // namespace ov
