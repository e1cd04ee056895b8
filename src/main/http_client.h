// The HTTP client shared by the /api/ proxy and the sign-in commands: one in-memory cookie
// store for all of its requests, a fixed user agent, no overall time-out.
#pragma once

#include <memory>
#include <string>

namespace ov {

class HttpClient;

// Answers nullptr when the client cannot be built.
std::shared_ptr<HttpClient> build_http_client(const std::string& user_agent);

}  // namespace ov
