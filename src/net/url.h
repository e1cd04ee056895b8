// The one reading of URLs in the host (libcurl's parser) and the one test of whether a host is
// this machine.
#pragma once

#include "common/result.h"

#include <string>
#include <string_view>

namespace ov::net {

struct Url {
  std::string url;     // as the parser writes it back (dot segments resolved)
  std::string scheme;  // lower case
  std::string host;    // lower case, IPv6 in brackets; empty when the URL names none
  std::string port;    // as written, else the scheme's default when it has one, else empty
  bool port_written = false;
  std::string path;    // "/" at least when the URL has a host
  bool has_user = false;
  bool has_password = false;
};

struct UrlOptions {
  const std::string* base = nullptr;  // `url` is read relative to it
  bool any_scheme = false;            // false: only schemes libcurl speaks
};

// Parses an absolute URL with a host ("scheme://host..."); answers the parser's description
// when it is not one.
ov::Result<Url> parse_url(std::string_view url, const UrlOptions& options = {});

// Whether `host` (a name, IPv4 text in any form the resolver takes, or IPv6 text with or
// without brackets) is this machine: "localhost", 127.0.0.0/8, ::1 or ::ffff:127.0.0.0/104.
bool is_loopback_host(std::string_view host);

}  // namespace ov::net
