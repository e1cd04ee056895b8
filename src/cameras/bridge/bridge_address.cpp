#include "cameras/bridge/bridge_address.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cctype>
#include <cstring>

namespace ov::lensgate {

namespace {

constexpr const char* kInvalid = "Enter a valid LensGate address";
constexpr const char* kShape = "Use an http(s) address without a path, credentials or query";
constexpr const char* kHost = "Use localhost or a private LAN IP address for LensGate";

struct Url {
  CURLU* u = curl_url();
  ~Url() { curl_url_cleanup(u); }
  bool get(CURLUPart part, std::string& out, unsigned flags = 0) const {
    char* s = nullptr;
    CURLUcode rc = curl_url_get(u, part, &s, flags);
    if (rc == CURLUE_OK && s) out = s;
    curl_free(s);
    return rc == CURLUE_OK;
  }
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool is_loopback_ip(std::string_view ip) {
  std::string text(ip);
  unsigned char v4[4];
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) return v4[0] == 127;
  unsigned char v6[16];
  if (inet_pton(AF_INET6, text.c_str(), v6) == 1) {
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(v6, one, 16) == 0;
  }
  return false;
}

}  // namespace

bool is_private_lan_ip(std::string_view ip) {
  std::string text(ip);
  unsigned char v4[4];
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) {
    return v4[0] == 10 || v4[0] == 127 || (v4[0] == 172 && (v4[1] & 0xF0) == 16) || (v4[0] == 192 && v4[1] == 168);
  }
  unsigned char v6[16];
  if (inet_pton(AF_INET6, text.c_str(), v6) == 1) {
    if (is_loopback_ip(text)) return true;
    return (v6[0] & 0xFE) == 0xFC;
  }
  return false;
}

ov::Result<BridgeAddress> parse_bridge_address(const std::string& address) {
  Url url;
  if (!url.u) return ov::fail(kInvalid);
  if (curl_url_set(url.u, CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return ov::fail(kInvalid);
  std::string scheme, user, password, path, host;
  url.get(CURLUPART_SCHEME, scheme);
  scheme = lower(scheme);
  bool has_user = url.get(CURLUPART_USER, user);
  bool has_password = url.get(CURLUPART_PASSWORD, password);
  url.get(CURLUPART_PATH, path);
  // The parser drops an empty query or fragment; the written text still has its mark.
  bool query_or_fragment = address.find('?') != std::string::npos || address.find('#') != std::string::npos;
  if ((scheme != "http" && scheme != "https") || has_user || has_password || query_or_fragment ||
      (path != "/" && !path.empty()))
    return ov::fail(kShape);
  if (!url.get(CURLUPART_HOST, host)) return ov::fail(kInvalid);
  host = lower(host);
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.erase(host.begin());
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.pop_back();
  BridgeAddress out;
  if (host == "localhost") {
    out.loopback = true;
  } else if (is_private_lan_ip(host)) {
    out.loopback = is_loopback_ip(host);
  } else {
    return ov::fail(kHost);
  }
  // Written back without a path: scheme://host[:port].
  std::string port;
  bool has_port = url.get(CURLUPART_PORT, port);
  bool v6 = host.find(':') != std::string::npos;
  out.scheme = scheme;
  out.host = host;
  out.origin = scheme + "://" + (v6 ? "[" + host + "]" : host) + (has_port ? ":" + port : "");
  return out;
}

std::string encode_segment(std::string_view segment) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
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
  return join_path(base.value(), {"api", "cameras", camera_id, "liveview"}) + "?single=1";
}

}  // namespace ov::lensgate
