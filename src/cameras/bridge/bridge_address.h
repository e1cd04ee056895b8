// Which camera-service addresses the program speaks to, and the request addresses built from
// them. A camera service is on this machine or the private network: http(s), no path,
// credentials, query or fragment, and a host that is "localhost" or a private IP address.
#pragma once

#include "common/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace ov::cameras {

// A validated camera-service address.
struct BridgeAddress {
  std::string origin;  // scheme://host[:port], normalised, without a final slash
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case, IPv6 without brackets
  bool loopback = false;  // 127.0.0.0/8, ::1 or localhost
};

ov::Result<BridgeAddress> parse_bridge_address(const std::string& address);

// Whether `ip` (IPv4 or IPv6 text, no brackets) is in a private range: 10/8, 127/8, 172.16/12,
// 192.168/16, ::1, fc00::/7. Link-local and IPv4-mapped addresses are not.
bool is_private_lan_ip(std::string_view ip);

// One URL path segment, every byte but the unreserved ones written as %XX ("/" and "%" too).
std::string encode_segment(std::string_view segment);

// origin + "/" + the encoded segments.
std::string join_path(const BridgeAddress& base, const std::vector<std::string>& segments);

// The state address: the validated address with the path "/api/state".
ov::Result<std::string> bridge_state_url(const std::string& address);

// "Invalid camera ID" unless 1 to 256 bytes and neither "." nor "..".
ov::Status check_camera_id(std::string_view id);

// /api/cameras/{id}/actions/recordStart (or recordStop).
ov::Result<std::string> record_action_url(const std::string& address, const std::string& camera_id, bool start);

// /api/cameras/{id}/liveview?single=1
ov::Result<std::string> liveview_url(const std::string& address, const std::string& camera_id);

}  // namespace ov::cameras
