// The camera bridge client and the setup operations, against the camera-service double
// started as the built-in service.
#include "camera_runtime.h"
#include "net/http_client.h"
#include "cameras/bridge/bridge_address.h"
#include "cameras/bridge/bridge_client.h"
#include "cameras/bridge/setup_call.h"

#include <gtest/gtest.h>

namespace {

using namespace ov::cameras;
using ovtest::CameraRuntime;

// The double running as the built-in service, with its control surface.
class CameraDoubleTest : public ::testing::Test {
 protected:
  // One double serves the whole suite, so this runs once, before any fixture object exists. The
  // launch needs the runtime and the state made first, and the address comes from the readiness
  // record, so no port is fixed here. A failed launch throws with its text instead of leaving the
  // tests with an empty address.
  static void SetUpTestSuite() {
    runtime_ = new CameraRuntime(CameraRuntime::double_service());
    state_ = new BuiltinCameraService();
    auto record = launch_builtin_service(*state_, runtime_->env());
    if (!record) throw std::runtime_error("the camera double did not start: " + record.error());
    address_ = record.value()["address"].get<std::string>();
    control_ = new std::shared_ptr<ov::net::HttpClient>(ov::net::build_http_client("camera-double-control"));
  }
  static void TearDownTestSuite() {
    stop_builtin_service(*state_, runtime_->env());
    delete state_;
    delete runtime_;
    delete control_;
  }
  // The tests share the double's process, so its faults and request log would carry over from one
  // to the next. Checks such as exactly one log entry count from this reset.
  void SetUp() override { call("POST", "/reset"); }

  // Speaks to the double's control paths, apart from the camera API under test: these requests do
  // not show in the log, which holds exactly one entry after one bridge call. The null default
  // means no body and no content-type header. A transport failure or a status other than 200
  // throws, so a test ends there instead of going on against a double in the wrong state.
  static nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr) {
    ov::net::HttpRequest req;
    req.method = method;
    req.url = address_ + "/__control" + path;
    if (!body.is_null()) {
      req.body = body.dump();
      req.headers.emplace_back("content-type", "application/json");
    }
    ov::net::HttpResult r = (*control_)->perform(req);
    if (!r.reply || r.reply->status != 200) throw std::runtime_error("control " + path + " failed");
    return nlohmann::json::parse(r.reply->body);
  }
  static void fault(const nlohmann::json& spec) { call("POST", "/faults", spec); }
  static nlohmann::json log() { return call("GET", "/log"); }

  // The placeholder stands for the running service's own token, which the client puts in its
  // place; typed() uses the given token as it is. The last member is the consent to send a token
  // over plain http to another machine, withheld in both.
  BridgeCall builtin() const { return {address_, kPlaceholderToken, false}; }
  BridgeCall typed(const std::string& token) const { return {address_, token, false}; }

  static inline CameraRuntime* runtime_ = nullptr;
  static inline BuiltinCameraService* state_ = nullptr;
  static inline std::string address_;
  static inline std::shared_ptr<ov::net::HttpClient>* control_ = nullptr;
};

// --- addresses -----------------------------------------------------------------------------

TEST(BridgeAddressRule, AcceptsServicesOnThisMachineAndThePrivateNetwork) {
  struct Case {
    const char* address;
    const char* state_url;  // or the error
    bool ok;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8088", "http://127.0.0.1:8088/api/state", true},
      {"http://127.0.0.1:8088/", "http://127.0.0.1:8088/api/state", true},
      {"https://[::1]:9000", "https://[::1]:9000/api/state", true},
      {"http://localhost:8088", "http://localhost:8088/api/state", true},
      {"http://LOCALHOST:8088", "http://localhost:8088/api/state", true},
      {"http://192.168.1.20", "http://192.168.1.20/api/state", true},
      {"http://[fd00::5]:80", "http://[fd00::5]:80/api/state", true},
      {"not a url", "Enter a valid LensGate address", false},
      {"http://127.0.0.1:8088/api", "Use an http(s) address without a path, credentials or query", false},
      {"http://user@127.0.0.1:8088", "Use an http(s) address without a path, credentials or query", false},
      {"http://user:pw@127.0.0.1:8088", "Use an http(s) address without a path, credentials or query", false},
      {"http://127.0.0.1:8088/?", "Use an http(s) address without a path, credentials or query", false},
      {"http://127.0.0.1:8088/#top", "Use an http(s) address without a path, credentials or query", false},
      {"ftp://127.0.0.1:8088", "Use an http(s) address without a path, credentials or query", false},
      {"http://cameras.example:8088", "Use localhost or a private LAN IP address for LensGate", false},
      {"http://8.8.8.8", "Use localhost or a private LAN IP address for LensGate", false},
      {"http://169.254.1.1", "Use localhost or a private LAN IP address for LensGate", false},
      {"http://[fe80::1]", "Use localhost or a private LAN IP address for LensGate", false},
      {"http://[::ffff:127.0.0.1]", "Use localhost or a private LAN IP address for LensGate", false},
  };
  for (const auto& c : cases) {
    auto url = bridge_state_url(c.address);
    ASSERT_EQ(url.ok(), c.ok) << c.address;
    EXPECT_EQ(c.ok ? url.value() : url.error(), c.state_url) << c.address;
  }
}

TEST(BridgeAddressRule, PrivateRangesAreExactlyTheListedOnes) {
  struct Case {
    const char* ip;
    bool is_private;
  };
  const Case cases[] = {{"10.0.0.1", true},        {"127.0.0.1", true},      {"127.255.0.9", true},
                        {"172.16.0.1", true},      {"172.31.255.255", true}, {"172.32.0.1", false},
                        {"172.15.255.255", false}, {"192.168.0.1", true},    {"192.169.0.1", false},
                        {"169.254.1.1", false},    {"8.8.8.8", false},       {"::1", true},
                        {"fc00::1", true},         {"fdff::1", true},        {"fe80::1", false},
                        {"::ffff:10.0.0.1", false}, {"2001:db8::1", false}};
  for (const auto& c : cases) EXPECT_EQ(is_private_lan_ip(c.ip), c.is_private) << c.ip;
}

TEST(BridgeAddressRule, CameraIdsTravelAsOnePathSegment) {
  // The slash becomes %2F, the percent sign %25 and the space %20. Left as it was, the slash would
  // split the ID into two segments, and a bare percent sign would read as the start of an escape.
  // The last argument picks recordStart over recordStop.
  auto url = record_action_url("http://127.0.0.1:8088", "a/b%c d", true);
  ASSERT_TRUE(url);
  EXPECT_EQ(url.value(), "http://127.0.0.1:8088/api/cameras/a%2Fb%25c%20d/actions/recordStart");
  // Percent-encoding leaves dots alone, so "." and ".." would still be path steps in a URL; they
  // are refused outright, like the empty ID. 257 characters is one over the limit, and the 256
  // below still pass.
  for (std::string bad : {std::string(), std::string("."), std::string(".."), std::string(257, 'x')}) {
    auto refused = record_action_url("not a url", bad, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid camera ID");  // before the address rule
  }
  EXPECT_TRUE(record_action_url("http://127.0.0.1:1", std::string(256, 'x'), false));
  auto live = liveview_url("http://127.0.0.1:8088", "cam-a");
  ASSERT_TRUE(live);
  EXPECT_EQ(live.value(), "http://127.0.0.1:8088/api/cameras/cam-a/liveview?single=1");
}

// --- where the token goes -------------------------------------------------------------------

TEST(BridgeToken, ATypedTokenNeverTravelsOverPlainHttpToAnotherMachineWithoutConsent) {
  BuiltinCameraService none;
  // A private address passes the address rule, so what is left to refuse is the token over plain
  // http. State, record and frame have to give the same text, which is why the later two are
  // compared with the first.
  BridgeCall call{"http://192.168.1.20:8088", "secret", false};
  auto state = bridge_state(none, call);
  ASSERT_FALSE(state);
  EXPECT_NE(state.error().find("plain http"), std::string::npos) << state.error();
  auto record = bridge_record(none, call, "cam", true);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error(), state.error());
  auto frame = bridge_frame(none, call, "cam");
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error(), state.error());

  // Four situations decide it: https needs no consent, plain http to another machine needs it, an
  // empty token has nothing to give away, and loopback traffic does not leave the machine.
  auto https = parse_bridge_address("https://192.168.1.20");
  ASSERT_TRUE(https);
  EXPECT_TRUE(token_may_travel(https.value(), "secret", false));
  auto http = parse_bridge_address("http://192.168.1.20");
  EXPECT_FALSE(token_may_travel(http.value(), "secret", false));
  EXPECT_TRUE(token_may_travel(http.value(), "secret", true));
  EXPECT_TRUE(token_may_travel(http.value(), "", false));
  auto loop = parse_bridge_address("http://127.0.0.1:9");
  EXPECT_TRUE(token_may_travel(loop.value(), "secret", false));
}

TEST(BridgeToken, ThePlaceholderWithoutABuiltInServiceFailsBeforeAnyRequest) {
  BuiltinCameraService none;
  // Nothing was launched into this state, so there is no token to put in the placeholder's place.
  // The text tells two failures apart: a request that was tried and failed would answer that the
  // service cannot be reached.
  auto state = bridge_state(none, {"http://127.0.0.1:9", kPlaceholderToken, false});
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "The built-in camera service is not running. Reopen camera settings.");
}

TEST_F(CameraDoubleTest, ThePlaceholderBecomesTheServicesOwnToken) {
  auto state = bridge_state(*state_, builtin());
  ASSERT_TRUE(state) << state.error();
  auto entries = log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["authorization"], "Bearer double-token");
  EXPECT_EQ(entries[0]["path"], "/api/state");
  EXPECT_EQ(entries[0]["method"], "GET");
}

TEST_F(CameraDoubleTest, ThePlaceholderGoesOnlyToTheBuiltInServicesAddress) {
  std::string other = "http://localhost:" + address_.substr(address_.rfind(':') + 1);
  auto state = bridge_state(*state_, {other, kPlaceholderToken, false});
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "The built-in camera service moved. Reconnect camera controls.");
  EXPECT_TRUE(log().empty());
}

TEST_F(CameraDoubleTest, AnEmptyTokenSendsNoAuthorization) {
  // The double is told to expect an empty token, so that a request without credentials is
  // answered. A null in the log means the header was absent, as opposed to a "Bearer" with nothing
  // after it.
  call("POST", "/token", {{"token", ""}});
  auto state = bridge_state(*state_, typed(""));
  ASSERT_TRUE(state) << state.error();
  EXPECT_TRUE(log()[0]["authorization"].is_null());
}

// --- state ----------------------------------------------------------------------------------

TEST_F(CameraDoubleTest, StateAnswersOnlyAlarmsAndTheCameras) {
  auto state = bridge_state(*state_, builtin());
  ASSERT_TRUE(state) << state.error();
  const auto& v = state.value();
  // The reply is cut down to two members. nlohmann::json keeps object keys sorted, so "alarms"
  // comes first whatever order the service sent, and a size of 2 with view found below leaves room
  // for nothing else.
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v.begin().key(), "alarms");
  EXPECT_EQ(v["alarms"][0]["message"], "Card almost full");
  ASSERT_EQ(v["view"].size(), 1u);
  EXPECT_EQ(v["view"]["cameras"].size(), 4u);
  EXPECT_EQ(v["view"]["cameras"][0]["id"], "cam-a");
}

TEST_F(CameraDoubleTest, StateRepliesThatAreNotCameraStateAreRefused) {
  struct Case {
    nlohmann::json fault;
    std::string error;  // empty: accepted
  };
  const std::string too_large = "LensGate state response is too large";
  // The camera list has to be an array at view.cameras: an object there, or an array one level too
  // high, is refused. 2097152 bytes (2 MiB) is the largest body accepted. 401, 302 and 599 are
  // reported with their status text, 599 having none of its own. A reply cut off after 10 bytes
  // gets a different text from a dropped connection.
  const Case cases[] = {
      {{{"body", {{"view", {{"cameras", nlohmann::json::object()}}}}}}, "This service did not return LensGate camera state"},
      {{{"body", {{"cameras", nlohmann::json::array()}}}}, "This service did not return LensGate camera state"},
      {{{"body", "not json"}}, "LensGate returned invalid state"},
      {{{"body", ""}}, "LensGate returned invalid state"},
      {{{"status", 401}, {"body", {{"error", "no"}}}}, "LensGate returned 401 Unauthorized. Check the access token and permissions."},
      {{{"status", 302}, {"headers", {{"location", "/api/elsewhere"}}}}, "LensGate returned 302 Found. Check the access token and permissions."},
      {{{"status", 599}}, "LensGate returned 599 <unknown status code>. Check the access token and permissions."},
      {{{"bodyBytes", 2097152}}, ""},
      {{{"bodyBytes", 2097153}}, too_large},
      {{{"body", {{"view", {{"cameras", nlohmann::json::array()}}}}}, {"breakAfter", 10}}, "LensGate response interrupted"},
      {{{"drop", true}}, "Cannot reach LensGate. Check its address and that it is running."},
  };
  for (const auto& c : cases) {
    call("POST", "/reset");
    nlohmann::json spec = c.fault;
    spec["path"] = "/api/state";
    fault(spec);
    auto state = bridge_state(*state_, builtin());
    if (c.error.empty()) {
      EXPECT_TRUE(state) << spec.dump().substr(0, 80) << ": " << state.error();
      if (state) {
        EXPECT_TRUE(state.value()["alarms"].is_null());
      }
    } else {
      ASSERT_FALSE(state) << spec.dump().substr(0, 80);
      EXPECT_EQ(state.error(), c.error) << spec.dump().substr(0, 80);
    }
  }
  // The redirect was not followed.
  for (const auto& entry : log()) EXPECT_NE(entry["path"], "/api/elsewhere");
}

TEST_F(CameraDoubleTest, AServiceThatNeverAnswersIsGivenUpAfterItsDeadline) {
  // The call passes no deadline, so the test lasts as long as the client's own. Running out of
  // time gives the same text as a dropped connection.
  fault({{"path", "/api/state"}, {"hang", true}});
  auto state = bridge_state(*state_, builtin());
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "Cannot reach LensGate. Check its address and that it is running.");
}

// --- recording ------------------------------------------------------------------------------

TEST_F(CameraDoubleTest, RecordingCommandsNeedTheBooleanOk) {
  auto started = bridge_record(*state_, builtin(), "cam-a", true);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started.value().dump(), "{\"ok\":true}");
  auto entries = log();
  EXPECT_EQ(entries.back()["method"], "POST");
  EXPECT_EQ(entries.back()["path"], "/api/cameras/cam-a/actions/recordStart");
  EXPECT_TRUE(bridge_record(*state_, builtin(), "cam-a", false));
  EXPECT_EQ(log().back()["path"], "/api/cameras/cam-a/actions/recordStop");

  const char* refused = "LensGate did not accept the recording command. Check the camera in LensGate.";
  // None of these faults sets a failure status, and the command is refused all the same: the
  // string "true" is not the boolean, and the empty object and the array hold no ok.
  // nlohmann::json{{"ok", "true"}} builds an object because a list of string-led pairs is read as
  // members, not as an array.
  for (nlohmann::json body : {nlohmann::json{{"ok", "true"}}, nlohmann::json{{"ok", false}}, nlohmann::json::object(),
                              nlohmann::json::array()}) {
    fault({{"path", "/api/cameras/cam-a/actions/recordStart"}, {"body", body}});
    auto r = bridge_record(*state_, builtin(), "cam-a", true);
    ASSERT_FALSE(r) << body.dump();
    EXPECT_EQ(r.error(), refused) << body.dump();
  }
}

// --- header values ------------------------------------------------------------------------

// A token is written into the Authorization header: a line break in it would end that header
// and start another of the sender's choosing.
TEST_F(CameraDoubleTest, ATokenWithALineBreakOrControlCharacterIsRefusedBeforeAnyRequest) {
  const char* refused = "The access token holds a line break or another control character. Check the access token.";
  // The NUL token needs its explicit length of 4; built from the plain literal it would end at
  // "ab", which holds no control character. Three operations are tried with each of the five
  // tokens, and the empty log afterwards shows that none of the fifteen calls sent anything.
  for (const std::string& token : std::vector<std::string>{"abc\r\nX-Injected: yes", "abc\nX-Injected: yes", "abc\rdef",
                                                           std::string("ab\0c", 4), "ab\x7f"}) {
    std::string what = nlohmann::json(token).dump();
    auto state = bridge_state(*state_, typed(token));
    ASSERT_FALSE(state) << what;
    EXPECT_EQ(state.error(), refused) << what;
    auto record = bridge_record(*state_, typed(token), "cam-a", true);
    ASSERT_FALSE(record) << what;
    EXPECT_EQ(record.error(), refused) << what;
    auto frame = bridge_frame(*state_, typed(token), "cam-a");
    ASSERT_FALSE(frame) << what;
    EXPECT_EQ(frame.error(), refused) << what;
  }
  EXPECT_TRUE(log().empty());

  // Gives the double's real address with a bad token, so the token alone can be the reason for the
  // refusal. Setup takes its token from the service's record, so the text names the service's
  // token and not one the user typed.
  ReadinessSource service = [] {
    return ov::Result<nlohmann::json>(nlohmann::json{{"address", address_}, {"token", "t\nX-Injected: yes"}});
  };
  auto setup = bridge_setup(service, "state", nlohmann::json::object());
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error(),
            "The camera service's access token holds a line break or another control character. Reopen camera settings.");
  EXPECT_TRUE(log().empty());

  // The double has to expect the same token, or the request could fail for its value and not for
  // the tab.
  call("POST", "/token", {{"token", "tab\tseparated"}});
  auto tabbed = bridge_state(*state_, typed("tab\tseparated"));
  EXPECT_TRUE(tabbed) << "a tab is header text: " << tabbed.error();
}

// --- preview --------------------------------------------------------------------------------

TEST_F(CameraDoubleTest, APreviewIsOneWholeJpeg) {
  auto frame = bridge_frame(*state_, builtin(), "cam-a");
  ASSERT_TRUE(frame) << frame.error();
  ASSERT_GT(frame.value().size(), 4u);
  EXPECT_EQ(frame.value()[0], 0xFF);
  EXPECT_EQ(frame.value()[1], 0xD8);
  EXPECT_EQ(log().back()["query"], "?single=1");

  struct Case {
    nlohmann::json fault;
    std::string error;  // empty: accepted
  };
  // 4194304 bytes (4 MiB) is the largest frame accepted; one more is too large. The content type
  // may carry parameters, but the type itself is compared as written, so upper case is refused. A
  // reply of the right type can still be incomplete, so the bytes are looked at too. The last case
  // breaks off partway and gets its own text.
  const Case cases[] = {
      {{{"jpegBytes", 4194304}}, ""},
      {{{"jpegBytes", 4194305}}, "Camera preview frame is too large"},
      {{{"jpegBytes", 64}, {"headers", {{"content-type", "image/jpeg; quality=high"}}}}, ""},
      {{{"jpegBytes", 64}, {"headers", {{"content-type", "image/png"}}}}, "LensGate did not return a single JPEG frame"},
      {{{"jpegBytes", 64}, {"headers", {{"content-type", "IMAGE/JPEG"}}}}, "LensGate did not return a single JPEG frame"},
      {{{"bodyBase64", "/9g="}, {"headers", {{"content-type", "image/jpeg"}}}}, "Camera preview frame is incomplete"},
      {{{"bodyBase64", "/w=="}, {"headers", {{"content-type", "image/jpeg"}}}}, "Camera preview frame is incomplete"},
      {{{"bodyBase64", "/9j/2f/Z"}, {"headers", {{"content-type", "image/jpeg"}}}}, ""},
      {{{"status", 404}}, "Camera preview returned 404 Not Found"},
      {{{"drop", true}}, "Camera preview unavailable"},
      {{{"bodyBase64", "/9ggYWJj"}, {"headers", {{"content-type", "image/jpeg"}}}, {"breakAfter", 3}}, "Camera preview interrupted"},
  };
  for (const auto& c : cases) {
    nlohmann::json spec = c.fault;
    spec["path"] = "/api/cameras/cam-a/liveview";
    // There is no reset between the cases, so each new fault has to take over from the one before
    // it on this path.
    fault(spec);
    auto f = bridge_frame(*state_, builtin(), "cam-a");
    std::string what = c.fault.dump().substr(0, 90);
    if (c.error.empty()) {
      EXPECT_TRUE(f) << what << ": " << f.error();
    } else {
      ASSERT_FALSE(f) << what;
      EXPECT_EQ(f.error(), c.error) << what;
    }
  }
}

// --- setup operations -----------------------------------------------------------------------

TEST(SetupCalls, OperationsMapToTheirRequests) {
  struct Case {
    const char* operation;
    nlohmann::json payload;
    const char* method;
    std::vector<std::string> path;
  };
  // For remove, the provider picks the route: absent or not a string (5), it falls back to the
  // camera's adoption; network-ptz leads to the ptz cameras and the two others to the external
  // ones. The state, discovery and catalog operations need no camera ID. A fingerprint of 512
  // characters still passes.
  const Case cases[] = {
      {"state", nlohmann::json::object(), "GET", {"api", "state"}},
      {"adopt", {{"id", "x"}}, "POST", {"api", "adopt"}},
      {"discover", nlohmann::json::object(), "GET", {"api", "discovered"}},
      {"sony-status", nlohmann::json::object(), "GET", {"_orlavoce", "sony-status"}},
      {"sony-consent", {{"accepted", true}}, "POST", {"_orlavoce", "sony-consent"}},
      {"ptz-add", nlohmann::json::object(), "POST", {"api", "ptz", "cameras"}},
      {"ptz-catalog", nlohmann::json::object(), "GET", {"api", "ptz", "catalog"}},
      {"external-add", nlohmann::json::object(), "POST", {"api", "external", "cameras"}},
      {"external-catalog", nlohmann::json::object(), "GET", {"api", "external", "catalog"}},
      {"external-discover", nlohmann::json::object(), "GET", {"api", "external", "discovered"}},
      {"repin", {{"cameraId", "c"}, {"body", {{"fingerprint", std::string(512, 'f')}}}}, "POST", {"api", "cameras", "c", "adoption", "repin"}},
      {"remove", {{"cameraId", "c"}}, "DELETE", {"api", "cameras", "c", "adoption"}},
      {"remove", {{"cameraId", "c"}, {"provider", 5}}, "DELETE", {"api", "cameras", "c", "adoption"}},
      {"remove", {{"cameraId", "c"}, {"provider", "network-ptz"}}, "DELETE", {"api", "ptz", "cameras", "c"}},
      {"remove", {{"cameraId", "c"}, {"provider", "gphoto2"}}, "DELETE", {"api", "external", "cameras", "c"}},
      {"remove", {{"cameraId", "c"}, {"provider", "blackmagic-rest"}}, "DELETE", {"api", "external", "cameras", "c"}},
      {"property", {{"cameraId", "c"}, {"property", "iso"}, {"body", {{"value", 400}}}}, "PUT", {"api", "cameras", "c", "properties", "iso"}},
      {"configure", {{"cameraId", "c"}, {"body", {{"label", "A"}}}}, "PATCH", {"api", "cameras", "c", "adoption"}},
      {"ptz-action", {{"cameraId", "c"}, {"action", "ptzMove"}}, "POST", {"api", "cameras", "c", "actions", "ptzMove"}},
      {"external-action", {{"cameraId", "c"}, {"action", "capture"}}, "POST", {"api", "external", "cameras", "c", "capture"}},
  };
  for (const auto& c : cases) {
    auto call = build_setup_call(c.operation, c.payload);
    ASSERT_TRUE(call) << c.operation << ": " << call.error();
    EXPECT_EQ(call.value().method, c.method) << c.operation;
    EXPECT_EQ(call.value().path, c.path) << c.operation << " " << c.payload.dump();
  }
  // The body: the payload's "body" member when present (even null), else the whole payload.
  EXPECT_EQ(build_setup_call("state", nlohmann::json::object()).value().body.dump(), "{}");
  // A null body is still a body that is present, so "null" is sent; testing for null instead of
  // presence would send the whole payload. Remove has no body member here and sends its payload,
  // camera ID included.
  EXPECT_EQ(build_setup_call("configure", {{"cameraId", "c"}, {"body", nullptr}}).value().body.dump(), "null");
  EXPECT_EQ(build_setup_call("remove", {{"cameraId", "c"}}).value().body.dump(), "{\"cameraId\":\"c\"}");
}

TEST(SetupCalls, BadPayloadsAreRefusedWithTheirTexts) {
  struct Case {
    const char* operation;
    nlohmann::json payload;
    const char* error;
  };
  // The first two show the order of checks: with an ID an unknown operation fails on its name,
  // without one it fails on the ID. The fingerprint counts only inside body, so one beside it is
  // refused. Lengths of 513 and 80 are one over; 512 and 79 pass. Actions are matched with their
  // case, so ptzmove is not ptzMove, and a value of "400" as text is refused where the number 400
  // is taken.
  const Case cases[] = {
      {"unknown", {{"cameraId", "c"}}, "Unsupported camera setup operation"},
      {"unknown", nlohmann::json::object(), "Invalid camera ID"},
      {"remove", {{"cameraId", ".."}}, "Invalid camera ID"},
      {"remove", {{"cameraId", 5}}, "Invalid camera ID"},
      {"remove", {{"cameraId", "c"}, {"provider", "other"}}, "Invalid camera provider"},
      {"repin", {{"cameraId", "c"}, {"body", {{"fingerprint", std::string(513, 'f')}}}}, "Invalid fingerprint"},
      {"repin", {{"cameraId", "c"}, {"body", {{"fingerprint", ""}}}}, "Invalid fingerprint"},
      {"repin", {{"cameraId", "c"}, {"fingerprint", "f"}}, "Invalid fingerprint"},
      {"property", {{"cameraId", "c"}, {"property", "white balance"}, {"body", {{"value", 1}}}}, "Invalid property"},
      {"property", {{"cameraId", "c"}, {"property", std::string(80, 'a')}, {"body", {{"value", 1}}}}, "Invalid property"},
      {"property", {{"cameraId", "c"}, {"property", "iso"}, {"body", {{"value", "400"}}}}, "Invalid property value"},
      {"ptz-action", {{"cameraId", "c"}, {"action", "ptzmove"}}, "Invalid PTZ action"},
      {"external-action", {{"cameraId", "c"}, {"action", "delete"}}, "Invalid external action"},
  };
  for (const auto& c : cases) {
    auto call = build_setup_call(c.operation, c.payload);
    ASSERT_FALSE(call) << c.operation << " " << c.payload.dump();
    EXPECT_EQ(call.error(), c.error) << c.operation << " " << c.payload.dump();
  }
  EXPECT_TRUE(is_valid_property_name(std::string(79, 'a')));
}

TEST_F(CameraDoubleTest, SetupSpeaksToTheBuiltInServiceWithItsOwnToken) {
  ReadinessSource service = [] { return launch_builtin_service(*state_, runtime_->env()); };
  auto state = bridge_setup(service, "state", nlohmann::json::object());
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state.value()["view"]["cameras"].size(), 4u);
  // Setup sends a JSON body with GET and DELETE too. The payload's body member travels alone when
  // there is one, so the property call sends {"value":800} while the camera and property names go
  // into the path; the remove call has none and sends the whole payload.
  auto entry = log().back();
  EXPECT_EQ(entry["method"], "GET");
  EXPECT_EQ(entry["body"], "{}");
  EXPECT_EQ(entry["contentType"], "application/json");
  EXPECT_EQ(entry["authorization"], "Bearer double-token");

  ASSERT_TRUE(bridge_setup(service, "property", {{"cameraId", "cam-a"}, {"property", "iso"}, {"body", {{"value", 800}}}}));
  entry = log().back();
  EXPECT_EQ(entry["method"], "PUT");
  EXPECT_EQ(entry["path"], "/api/cameras/cam-a/properties/iso");
  EXPECT_EQ(entry["body"], "{\"value\":800}");

  ASSERT_TRUE(bridge_setup(service, "remove", {{"cameraId", "cam-a"}}));
  entry = log().back();
  EXPECT_EQ(entry["method"], "DELETE");
  EXPECT_EQ(entry["path"], "/api/cameras/cam-a/adoption");
  EXPECT_EQ(entry["body"], "{\"cameraId\":\"cam-a\"}");
}

TEST_F(CameraDoubleTest, SetupRefusalsBecomeTheirTexts) {
  ReadinessSource service = [] { return launch_builtin_service(*state_, runtime_->env()); };
  struct Case {
    nlohmann::json fault;
    const char* error;
  };
  // With a failure status, the service's own words are passed on, from error or from detail. A
  // refusal can also come without one, as {"ok": false}. A 500 whose body is not JSON is reported
  // as an invalid response and not by its status. 2097153 bytes is too large here, as it is for
  // the state.
  const Case cases[] = {
      {{{"status", 404}, {"body", {{"error", "No camera like that"}}}}, "No camera like that"},
      {{{"status", 409}, {"body", {{"detail", "Busy"}}}}, "Busy"},
      {{{"body", {{"ok", false}}}}, "Camera did not accept this change"},
      {{{"status", 500}, {"body", "<html>oops"}}, "Invalid camera response"},
      {{{"bodyBytes", 2097153}}, "Camera response too large"},
      {{{"drop", true}}, "Camera service is unavailable. Check the camera connection and try again."},
      {{{"body", {{"ok", true}}}, {"breakAfter", 5}}, "Camera response interrupted"},
  };
  for (const auto& c : cases) {
    nlohmann::json spec = c.fault;
    spec["path"] = "/api/ptz/catalog";
    fault(spec);
    auto r = bridge_setup(service, "ptz-catalog", nlohmann::json::object());
    ASSERT_FALSE(r) << spec.dump().substr(0, 80);
    EXPECT_EQ(r.error(), c.error) << spec.dump().substr(0, 80);
  }
}

TEST_F(CameraDoubleTest, ThePayloadLimitIsCheckedBeforeTheServiceStarts) {
  // Counts how often bridge_setup asks for the service, which tells a refusal made before the
  // launch from one made after it.
  int started = 0;
  ReadinessSource service = [&started] {
    ++started;
    return launch_builtin_service(*state_, runtime_->env());
  };
  // Builds a payload whose serialised size is exactly bytes. {"pad":""} is 10 characters, so for
  // 32768 the pad gets 32758, each p taking one byte. bytes must be at least 10, or the unsigned
  // subtraction wraps.
  auto payload_of = [](std::size_t bytes) {
    nlohmann::json p = {{"pad", ""}};
    std::size_t overhead = p.dump().size();
    p["pad"] = std::string(bytes - overhead, 'p');
    return p;
  };
  ASSERT_EQ(payload_of(32768).dump().size(), 32768u);
  EXPECT_TRUE(bridge_setup(service, "state", payload_of(32768)));
  EXPECT_EQ(started, 1);
  // One byte over the limit. The count staying at 1 shows that the size is checked before the
  // service is asked for, and the property call below is refused just as early.
  auto big = bridge_setup(service, "state", payload_of(32769));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "Camera setup request too large");
  EXPECT_EQ(started, 1);
  auto bad = bridge_setup(service, "property", {{"cameraId", "c"}, {"property", "a b"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(started, 1);
}

TEST(SetupCalls, TheServicesTokenGoesOnlyToAServiceOnThisMachine) {
  // A private LAN address passes the general address rule, but setup is stricter: it sends the
  // service's own token, so the record has to point at this computer. A record lacking the token
  // or the address fails with a text for each.
  ReadinessSource remote = []() -> ov::Result<nlohmann::json> {
    return nlohmann::json{{"address", "http://192.168.1.20:8088"}, {"token", "t"}};
  };
  auto r = bridge_setup(remote, "state", nlohmann::json::object());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("this computer"), std::string::npos);
  ReadinessSource no_token = []() -> ov::Result<nlohmann::json> { return nlohmann::json{{"address", "http://127.0.0.1:9"}}; };
  EXPECT_EQ(bridge_setup(no_token, "state", nlohmann::json::object()).error(), "Missing camera access");
  ReadinessSource no_address = []() -> ov::Result<nlohmann::json> { return nlohmann::json{{"token", "t"}}; };
  EXPECT_EQ(bridge_setup(no_address, "state", nlohmann::json::object()).error(), "Missing camera service");
}

}  // namespace
