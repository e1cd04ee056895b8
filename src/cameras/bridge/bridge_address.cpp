/*
 * Turns the text of a camera-service address into a checked scheme, host and origin, and builds
 * request URLs on that origin. The URL builders parse the address again on every call, so none of
 * them can start from an unchecked one. Path segments are percent-encoded one at a time, which
 * keeps a camera ID inside its own segment.
 */
#include "cameras/bridge/bridge_address.h"

#include "common/text.h"
#include "net/url.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstring>

namespace ov::cameras {

namespace {

constexpr const char* kInvalid = "Enter a valid LensGate address";
constexpr const char* kShape = "Use an http(s) address without a path, credentials or query";
constexpr const char* kHost = "Use localhost or a private LAN IP address for LensGate";

}  // namespace

bool is_private_lan_ip(std::string_view ip) {
  std::string text(ip);
  unsigned char v4[4];
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) {
    // The bytes are in network order, so v4[0] is the first number written. The mask keeps the
    // high four bits of the second: 172.31.x.x gives 31 & 0xF0 = 16 and passes, 172.32.x.x gives
    // 32 and does not.
    return v4[0] == 10 || v4[0] == 127 || (v4[0] == 172 && (v4[1] & 0xF0) == 16) || (v4[0] == 192 && v4[1] == 168);
  }
  unsigned char v6[16];
  if (inet_pton(AF_INET6, text.c_str(), v6) == 1) {
    in6_addr a6;
    std::memcpy(&a6, v6, sizeof a6);
    // Masking off the lowest bit lets both fc and fd through as the first byte, which is what a
    // seven-bit prefix means.
    return IN6_IS_ADDR_LOOPBACK(&a6) || (v6[0] & 0xFE) == 0xFC;
  }
  return false;
}

ov::Result<BridgeAddress> parse_bridge_address(const std::string& address) {
  auto parsed = net::parse_url(address, {.any_scheme = true});
  if (!parsed) return ov::fail(kInvalid);
  const net::Url& url = parsed.value();
  // The parser drops an empty query or fragment; the written text still has its mark.
  bool query_or_fragment = address.find('?') != std::string::npos || address.find('#') != std::string::npos;
  if ((url.scheme != "http" && url.scheme != "https") || url.has_user || url.has_password || query_or_fragment ||
      (url.path != "/" && !url.path.empty()))
    return ov::fail(kShape);
  if (url.host.empty()) return ov::fail(kInvalid);
  // Brackets come off because inet_pton takes bare IPv6 text: "[::1]" becomes "::1".
  std::string host = url.host;
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.erase(host.begin());
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.pop_back();
  BridgeAddress out;
  if (text::iequals(host, "localhost")) {
    out.loopback = true;
  } else if (is_private_lan_ip(host)) {
    out.loopback = net::is_loopback_host(host);
  } else {
    return ov::fail(kHost);
  }
  // Written back without a path: scheme://host[:port].
  bool v6 = host.find(':') != std::string::npos;
  out.scheme = url.scheme;
  out.host = host;
  out.origin = url.scheme + "://" + (v6 ? "[" + host + "]" : host) + (url.port_written ? ":" + url.port : "");
  return out;
}

std::string encode_segment(std::string_view segment) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: isalnum is undefined for negative values, and the shift must give
  // an index from 0 to 15. "/" is 0x2F and becomes "%2F".
  for (unsigned char c : segment) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string join_path(const BridgeAddress& base, const std::vector<std::string>& segments) {
  std::string out = base.origin;
  for (const auto& s : segments) out += "/" + encode_segment(s);
  return out;
}

ov::Result<std::string> bridge_state_url(const std::string& address) {
  auto base = parse_bridge_address(address);
  if (!base) return ov::fail(base.error());
  return join_path(base.value(), {"api", "state"});
}

ov::Status check_camera_id(std::string_view id) {
  // Dots pass through encode_segment unchanged, so "." or ".." would remain a path step that URL
  // handling may resolve away, changing which address is requested.
  if (id.empty() || id.size() > 256 || id == "." || id == "..") return ov::fail("Invalid camera ID");
  return ov::done();
}

ov::Result<std::string> record_action_url(const std::string& address, const std::string& camera_id, bool start) {
  if (auto ok = check_camera_id(camera_id); !ok) return ov::fail(ok.error());
  auto base = parse_bridge_address(address);
  if (!base) return ov::fail(base.error());
  return join_path(base.value(), {"api", "cameras", camera_id, "actions", start ? "recordStart" : "recordStop"});
}

ov::Result<std::string> liveview_url(const std::string& address, const std::string& camera_id) {
  if (auto ok = check_camera_id(camera_id); !ok) return ov::fail(ok.error());
  auto base = parse_bridge_address(address);
  if (!base) return ov::fail(base.error());
  // The query is appended after joining, since encode_segment would turn its "?" into "%3F".
  return join_path(base.value(), {"api", "cameras", camera_id, "liveview"}) + "?single=1";
}

}  // namespace ov::cameras
