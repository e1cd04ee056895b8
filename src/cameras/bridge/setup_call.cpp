/*
 * Turns a setup operation name and its JSON payload into one HTTP request on the built-in camera
 * service, and the reply into JSON or an error text. build_setup_call works on its arguments
 * alone, so a wrong operation, ID or value is refused before the service is started. bridge_setup
 * then checks the size, gets the address and token from the readiness record, accepts a loopback
 * address only, and sends the request. Text from the payload enters the URL path only after a
 * check or a match against a fixed list.
 */
#include "cameras/bridge/setup_call.h"

#include "cameras/bridge/bridge_address.h"
#include "cameras/bridge/bridge_http.h"

#include <cctype>
#include <cmath>

namespace ov::cameras {

namespace {

// An operation whose method and path are fixed; the payload supplies nothing but the body.
struct Plain {
  const char* operation;
  const char* method;
  std::vector<std::string> path;
};

// Searched before the camera ID is looked at, so an operation listed here works without a
// cameraId.
const std::vector<Plain>& plain_operations() {
  static const std::vector<Plain> table = {
      {"state", "GET", {"api", "state"}},
      {"adopt", "POST", {"api", "adopt"}},
      {"discover", "GET", {"api", "discovered"}},
      {"sony-status", "GET", {"_orlavoce", "sony-status"}},
      {"sony-consent", "POST", {"_orlavoce", "sony-consent"}},
      {"ptz-add", "POST", {"api", "ptz", "cameras"}},
      {"ptz-catalog", "GET", {"api", "ptz", "catalog"}},
      {"external-add", "POST", {"api", "external", "cameras"}},
      {"external-catalog", "GET", {"api", "external", "catalog"}},
      {"external-discover", "GET", {"api", "external", "discovered"}},
  };
  return table;
}

// The result points into v and is valid only while v lives unchanged. A payload that is an array,
// string or null yields nullptr, as a missing name does, so callers need no type check first.
const nlohmann::json* member(const nlohmann::json& v, const char* name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

// Missing and non-string members both give an empty string; a caller that must tell them apart
// asks member first.
std::string text_member(const nlohmann::json& v, const char* name) {
  const nlohmann::json* m = member(v, name);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

bool one_of(const std::string& s, std::initializer_list<const char*> options) {
  for (const char* o : options)
    if (s == o) return true;
  return false;
}

}  // namespace

bool is_valid_property_name(std::string_view name) {
  if (name.empty() || name.size() > 79) return false;
  // The unsigned char matters: std::isalnum is undefined for negative values. The 0x7f test
  // refuses letters that a locale might add beyond ASCII.
  for (unsigned char c : name)
    if (!std::isalnum(c) || c > 0x7f) return false;
  return true;
}

ov::Result<SetupCall> build_setup_call(const std::string& operation, const nlohmann::json& payload) {
  SetupCall call;
  const nlohmann::json* body = member(payload, "body");
  // Without a "body" member the whole payload is sent, routing fields included:
  // {"cameraId":"a","x":1} goes out with both members.
  call.body = body ? *body : payload;
  for (const auto& p : plain_operations()) {
    if (operation == p.operation) {
      call.method = p.method;
      call.path = p.path;
      return call;
    }
  }
  // The remaining operations all need an ID, so an unknown operation without one is reported as an
  // invalid camera ID, not as unsupported.
  const nlohmann::json* id_member = member(payload, "cameraId");
  if (!id_member || !id_member->is_string()) return ov::fail("Invalid camera ID");
  std::string id = id_member->get<std::string>();
  if (auto ok = check_camera_id(id); !ok) return ov::fail(ok.error());

  if (operation == "repin") {
    // The fingerprint is looked for only inside an explicit "body", although a payload without one
    // would itself become the body. Its length, 1 to 512, is counted in bytes.
    const nlohmann::json* fp = body ? member(*body, "fingerprint") : nullptr;
    if (!fp || !fp->is_string() || fp->get<std::string>().empty() || fp->get<std::string>().size() > 512)
      return ov::fail("Invalid fingerprint");
    call.method = "POST";
    call.path = {"api", "cameras", id, "adoption", "repin"};
  } else if (operation == "remove") {
    const nlohmann::json* p = member(payload, "provider");
    // A missing or non-string provider counts as "sony"; an unknown string is refused below.
    std::string provider = p && p->is_string() ? p->get<std::string>() : "sony";
    call.method = "DELETE";
    if (provider == "sony") call.path = {"api", "cameras", id, "adoption"};
    else if (provider == "network-ptz") call.path = {"api", "ptz", "cameras", id};
    else if (provider == "blackmagic-rest" || provider == "gphoto2") call.path = {"api", "external", "cameras", id};
    else return ov::fail("Invalid camera provider");
  } else if (operation == "property") {
    std::string property = text_member(payload, "property");
    if (!is_valid_property_name(property)) return ov::fail("Invalid property");
    const nlohmann::json* value = body ? member(*body, "value") : nullptr;
    // The type test comes first because get<double> throws on a string. JSON has no infinity or
    // NaN and dump would write null, so such values stop here.
    if (!value || !value->is_number() || !std::isfinite(value->get<double>())) return ov::fail("Invalid property value");
    call.method = "PUT";
    call.path = {"api", "cameras", id, "properties", property};
  } else if (operation == "configure") {
    call.method = "PATCH";
    call.path = {"api", "cameras", id, "adoption"};
  } else if (operation == "ptz-action") {
    std::string action = text_member(payload, "action");
    // The action becomes a path segment, so only these exact names pass.
    if (!one_of(action, {"ptzMove", "ptzStop", "ptzHome", "ptzProbe", "ptzPresetSave", "ptzPresetRecall"}))
      return ov::fail("Invalid PTZ action");
    call.method = "POST";
    call.path = {"api", "cameras", id, "actions", action};
  } else if (operation == "external-action") {
    std::string action = text_member(payload, "action");
    if (!one_of(action, {"set", "refresh", "capture"})) return ov::fail("Invalid external action");
    call.method = "POST";
    call.path = {"api", "external", "cameras", id, action};
  } else {
    return ov::fail("Unsupported camera setup operation");
  }
  return call;
}

ov::Result<nlohmann::json> bridge_setup(const ReadinessSource& service, const std::string& operation,
                                               const nlohmann::json& payload) {
  auto call = build_setup_call(operation, payload);
  if (!call) return ov::fail(call.error());
  // The limit applies to the whole serialised payload, not just the body: 32768 bytes pass, 32769
  // do not.
  if (payload.dump().size() > kSetupPayloadMax) return ov::fail("Camera setup request too large");

  // Called only after the request has passed its checks, since it may have to start a process.
  auto record = service();
  if (!record) return ov::fail(record.error());
  const nlohmann::json* address = member(record.value(), "address");
  if (!address || !address->is_string()) return ov::fail("Missing camera service");
  auto base = parse_bridge_address(address->get<std::string>());
  if (!base) return ov::fail(base.error());
  // The service's own token goes only to the service on this machine.
  if (!base.value().loopback)
    return ov::fail("The built-in camera service must listen on this computer only. Reopen camera settings.");
  const nlohmann::json* token = member(record.value(), "token");
  if (!token || !token->is_string()) return ov::fail("Missing camera access");

  BridgeRequest request;
  request.method = call.value().method;
  request.url = join_path(base.value(), call.value().path);
  request.token = token->get<std::string>();
  request.json_body = call.value().body.dump();
  request.timeout = std::chrono::milliseconds(20000);
  request.cap = 2 * 1024 * 1024;
  // The error texts read further down come from the bodies of failed replies.
  request.read_error_bodies = true;
  BridgeReply reply = bridge_fetch(request);
  switch (reply.end) {
    case BridgeEnd::no_client: return ov::fail("Camera connection failed");
    case BridgeEnd::bad_header:
      return ov::fail(
          "The camera service's access token holds a line break or another control character. Reopen camera settings.");
    case BridgeEnd::no_answer: return ov::fail("Camera service is unavailable. Check the camera connection and try again.");
    case BridgeEnd::interrupted: return ov::fail("Camera response interrupted");
    case BridgeEnd::too_large: return ov::fail("Camera response too large");
    case BridgeEnd::complete: break;
  }
  // With false as the last argument a syntax error gives a discarded value instead of an
  // exception. This comes before the status check, so an error reply that is not JSON is reported
  // as an invalid response.
  nlohmann::json value = nlohmann::json::parse(reply.body, nullptr, false);
  if (value.is_discarded()) return ov::fail("Invalid camera response");
  const nlohmann::json* ok = member(value, "ok");
  // Only an explicit false refuses: status 200 with {"ok":false} is a failure, while a missing or
  // non-boolean "ok" leaves the decision to the status.
  bool refused = ok && ok->is_boolean() && !ok->get<bool>();
  if (reply.status < 200 || reply.status > 299 || refused) {
    std::string error = text_member(value, "error");
    // "error" wins over "detail"; one that is not a string is passed over.
    if (member(value, "error") && member(value, "error")->is_string()) return ov::fail(error);
    if (member(value, "detail") && member(value, "detail")->is_string()) return ov::fail(text_member(value, "detail"));
    return ov::fail("Camera did not accept this change");
  }
  return value;
}

}  // namespace ov::cameras
