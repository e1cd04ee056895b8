/*
 * Checks header names and values byte by byte before they go into a request.
 */
#include "net/headers.h"

#include <cctype>
#include <cstring>

namespace ov::net {

bool is_http_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (std::isalnum(c)) continue;
    // strchr also finds the string's terminating zero, so a zero byte is excluded first.
    if (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c)) continue;
    return false;
  }
  return true;
}

bool is_valid_header_value(std::string_view v) {
  for (unsigned char c : v) {
    if (c == '\t') continue;
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace ov::net
