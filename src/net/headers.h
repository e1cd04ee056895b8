// What may stand in a request line or header line.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ov::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// True for a valid HTTP method token or header name (RFC 9110 tchar, at least one).
bool is_http_token(std::string_view s);
// True when a header value holds no byte that could end or split the header line.
bool is_valid_header_value(std::string_view v);

}  // namespace ov::net
