/*
 * Reads camera state, sends recording commands and fetches single preview frames, each through one
 * bridge_fetch. The three public calls share an order: resolve the token, build the URL, check
 * that the token may travel, then send and check the reply. Each step returns its error at once,
 * so a refused address, camera ID or token never reaches bridge_fetch. State and recording share a
 * JSON helper, while frames have their own checks because their body is raw bytes.
 */
#include "cameras/bridge/bridge_client.h"

#include "cameras/bridge/bridge_http.h"

namespace ov::cameras {

namespace {

constexpr const char* kBadToken =
    "The access token holds a line break or another control character. Check the access token.";

constexpr const char* kPlainHttp =
    "This camera service is on your network over plain http, so its access token would travel "
    "unencrypted. Use an https address, or tick \u201cSend the access token over plain http\u201d in "
    "Advanced connection.";

// Sends one request and returns the parsed JSON, or a message fit to show the user. It checks
// neither the address nor the token, so callers must run travel_checked first.
ov::Result<nlohmann::json> bridge_request(const std::string& url, const std::string& token, bool post) {
  BridgeRequest request;
  request.method = post ? "POST" : "GET";
  request.url = url;
  request.token = token;
  request.timeout = std::chrono::milliseconds(5000);
  request.cap = kStateCap;
  BridgeReply reply = bridge_fetch(request);
  // These three ends come without a usable status, so they are answered first. An interrupted or
  // oversized body waits until after the status check, so that a 401 whose body broke off is still
  // reported as a 401.
  switch (reply.end) {
    case BridgeEnd::no_client: return ov::fail("Could not start LensGate connection");
    case BridgeEnd::bad_header: return ov::fail(kBadToken);
    case BridgeEnd::no_answer: return ov::fail("Cannot reach LensGate. Check its address and that it is running.");
    default: break;
  }
  // Redirects are not followed, so a 3xx reply also ends here as an error.
  if (reply.status < 200 || reply.status > 299)
    return ov::fail("LensGate returned " + std::to_string(reply.status) + " " + reason_phrase(reply.status) +
                         ". Check the access token and permissions.");
  if (reply.end == BridgeEnd::interrupted) return ov::fail("LensGate response interrupted");
  if (reply.end == BridgeEnd::too_large) return ov::fail("LensGate state response is too large");
  // The false argument turns exceptions off: malformed or empty text gives a discarded value,
  // tested on the next line.
  nlohmann::json value = nlohmann::json::parse(reply.body, nullptr, false);
  if (value.is_discarded()) return ov::fail("LensGate returned invalid state");
  return value;
}

// The validated address for the call, with the token rule applied.
ov::Result<BridgeAddress> travel_checked(const BridgeCall& call, const std::string& token) {
  auto base = parse_bridge_address(call.address);
  if (!base) return ov::fail(base.error());
  // Consent is judged on the token as the caller gave it, while the travel rule sees the resolved
  // one. A placeholder counts as agreed because resolve_camera_token has already insisted on a
  // loopback address for it.
  if (auto ok = token_may_travel(base.value(), token, call.plain_http_consent || call.token == kPlaceholderToken); !ok)
    return ov::fail(ok.error());
  return base;
}

// Accepts tab and 0x20 to 0x7E, so a content type with control or non-ASCII bytes is refused. An
// empty string passes.
bool visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return false;
  return true;
}

}  // namespace

ov::Result<std::string> resolve_camera_token(BuiltinCameraService& state, const std::string& address,
                                                  const std::string& token) {
  // A token the user typed is returned before the built-in service is consulted, so it works
  // whether or not that service is running.
  if (token != kPlaceholderToken) return token;
  auto record = running_readiness(state);
  if (!record) return ov::fail(record.error());
  auto addr = record.value().find("address");
  // The comparison is on the exact text. If the service now records another port, or the same
  // place is spelled differently, its token is withheld and the user is asked to reconnect.
  if (addr == record.value().end() || !addr->is_string() || addr->get<std::string>() != address)
    return ov::fail("The built-in camera service moved. Reconnect camera controls.");
  auto parsed = parse_bridge_address(address);
  // Checked even though the address matches the service's own record, so the built-in token is not
  // handed out for an address on the network.
  if (!parsed || !parsed.value().loopback)
    return ov::fail("The built-in camera service must listen on this computer only. Reopen camera settings.");
  auto tok = record.value().find("token");
  if (tok == record.value().end() || !tok->is_string()) return ov::fail("Missing camera access");
  return tok->get<std::string>();
}

ov::Status token_may_travel(const BridgeAddress& address, const std::string& token, bool plain_http_consent) {
  // An empty token passes because there is nothing to expose, and loopback passes because the
  // traffic stays on this machine.
  if (token.empty() || address.scheme == "https" || address.loopback || plain_http_consent) return ov::done();
  return ov::fail(kPlainHttp);
}

ov::Result<nlohmann::ordered_json> bridge_state(BuiltinCameraService& state, const BridgeCall& call) {
  auto token = resolve_camera_token(state, call.address, call.token);
  if (!token) return ov::fail(token.error());
  auto url = bridge_state_url(call.address);
  if (!url) return ov::fail(url.error());
  if (auto ok = travel_checked(call, token.value()); !ok) return ov::fail(ok.error());
  auto value = bridge_request(url.value(), token.value(), false);
  if (!value) return ov::fail(value.error());
  const nlohmann::json& v = value.value();
  // Stays null unless the reply is an object holding an object "view" with an array "cameras".
  // That is how JSON from some other service is told apart from camera state.
  const nlohmann::json* cameras = nullptr;
  if (v.is_object()) {
    auto view = v.find("view");
    if (view != v.end() && view->is_object()) {
      auto c = view->find("cameras");
      if (c != view->end() && c->is_array()) cameras = &*c;
    }
  }
  if (!cameras) return ov::fail("This service did not return LensGate camera state");
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  auto alarms = v.find("alarms");
  // The two JSON types keep their objects in different containers, so the value is carried across
  // as text. A missing "alarms" becomes null, whereas missing cameras are an error. Other fields
  // of the reply are dropped.
  out["alarms"] = alarms == v.end() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json::parse(alarms->dump());
  out["view"] = nlohmann::ordered_json::object();
  out["view"]["cameras"] = nlohmann::ordered_json::parse(cameras->dump());
  return out;
}

ov::Result<nlohmann::ordered_json> bridge_record(BuiltinCameraService& state, const BridgeCall& call,
                                                        const std::string& camera_id, bool start) {
  auto token = resolve_camera_token(state, call.address, call.token);
  if (!token) return ov::fail(token.error());
  auto url = record_action_url(call.address, camera_id, start);
  if (!url) return ov::fail(url.error());
  if (auto ok = travel_checked(call, token.value()); !ok) return ov::fail(ok.error());
  auto value = bridge_request(url.value(), token.value(), true);
  if (!value) return ov::fail(value.error());
  const nlohmann::json& v = value.value();
  auto ok = v.is_object() ? v.find("ok") : v.end();
  // Only a boolean true counts as accepted; 1, "true" or a missing "ok" is a failure even with a
  // 2xx status.
  if (!v.is_object() || ok == v.end() || !ok->is_boolean() || !ok->get<bool>())
    return ov::fail("LensGate did not accept the recording command. Check the camera in LensGate.");
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["ok"] = true;
  return out;
}

ov::Result<std::vector<std::uint8_t>> bridge_frame(BuiltinCameraService& state, const BridgeCall& call,
                                                          const std::string& camera_id) {
  auto token = resolve_camera_token(state, call.address, call.token);
  if (!token) return ov::fail(token.error());
  auto url = liveview_url(call.address, camera_id);
  if (!url) return ov::fail(url.error());
  if (auto ok = travel_checked(call, token.value()); !ok) return ov::fail(ok.error());
  // The method is left at its default, GET.
  BridgeRequest request;
  request.url = url.value();
  request.token = token.value();
  request.timeout = std::chrono::milliseconds(5000);
  request.cap = kFrameCap;
  BridgeReply reply = bridge_fetch(request);
  switch (reply.end) {
    case BridgeEnd::no_client: return ov::fail("Could not start camera preview");
    case BridgeEnd::bad_header: return ov::fail(kBadToken);
    case BridgeEnd::no_answer: return ov::fail("Camera preview unavailable");
    default: break;
  }
  // The status is judged before the type and the body, so an error page is reported by its code
  // and not as a bad JPEG.
  if (reply.status < 200 || reply.status > 299)
    return ov::fail("Camera preview returned " + std::to_string(reply.status) + " " + reason_phrase(reply.status));
  const auto& type = reply.content_type;
  // A prefix match, so parameters may follow, as in "image/jpeg; name=x". It is case-sensitive.
  if (!type || !visible_ascii(*type) || type->size() <= 9 || type->rfind("image/jpeg", 0) != 0)
    return ov::fail("LensGate did not return a single JPEG frame");
  if (reply.end == BridgeEnd::interrupted) return ov::fail("Camera preview interrupted");
  if (reply.end == BridgeEnd::too_large) return ov::fail("Camera preview frame is too large");
  const std::string& b = reply.body;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  // A JPEG starts with FF D8 and ends with FF D9. The size test must come first, since b.size() -
  // 2 would wrap around on a shorter body. Only the two ends are looked at; the image is not
  // decoded here.
  if (b.size() < 2 || byte(0) != 0xFF || byte(1) != 0xD8 || byte(b.size() - 2) != 0xFF || byte(b.size() - 1) != 0xD9)
    return ov::fail("Camera preview frame is incomplete");
  return std::vector<std::uint8_t>(b.begin(), b.end());
}

}  // namespace ov::cameras
