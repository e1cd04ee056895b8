/*
 * Runs the sign-in, sign-out and load commands against an HTTP double of the account service, a
 * fake key store and a temporary data folder. A device key can be in three places, the in-memory
 * slot the proxy reads, the key store and the service, and a sign-out also leaves a marker file
 * until the key is removed. The tests drive one command, then compare these places with the
 * double's request log. Faults are set on the double or the store before the command, and timings_
 * is shortened where a deadline is under test.
 */
#include "build_config.h"
#include "account_double.h"
#include "auth/auth_commands.h"
#include "auth/device_key_fingerprint.h"
#include "auth/signout_marker.h"
#include "eventually.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using nlohmann::json;
using ov::Outcome;
using ov::platform::FakeKeyStore;

namespace {

// Each test gets a new fixture object, so the slot, the store, the folder and the timings start
// fresh; only the double outlives a test.
class AuthCommands : public ::testing::Test {
 protected:
  // One server serves the whole suite. SetUp resets it, so a test can count log entries from zero
  // but must add its users again.
  static void SetUpTestSuite() { double_ = std::make_unique<ovtest::AccountDouble>(); }
  static void TearDownTestSuite() { double_.reset(); }

  void SetUp() override {
    double_->reset();
    double_->add_user("ada@example.org", "pw");
    state_.api_client = ov::net::build_http_client(OV_USER_AGENT);
    state_.key_store = store_;
    setenv("KV_API_BASE", double_->url().c_str(), 1);
  }
  // A hang fault may still be holding a request, and the next test uses the same double.
  void TearDown() override {
    dbl().call("POST", "/release");
    unsetenv("KV_API_BASE");
  }

  // Built anew for each call, so a test that changes timings_ must do so before it calls sign_in,
  // sign_out or load.
  ov::AuthEnv env() {
    ov::AuthEnv e{state_, {}, {}, timings_, {}};
    e.data_dir = [this]() -> ov::Result<std::filesystem::path> { return folder_.path(); };
    // Key store work runs on a detached thread, which lets a command stop waiting at its deadline
    // while the job is still running.
    e.post_blocking = [](std::function<void()> fn) { std::thread(std::move(fn)).detach(); };
    return e;
  }
  Outcome sign_in(json body = {{"email", "ada@example.org"}, {"password", "pw"}, {"label", "Desktop"}},
                  std::string method = "POST", std::string path = ov::kDeviceLoginPath) {
    // A null json means a request with no body at all, not the text "null".
    ov::ApiRequest req{method, path, body.is_null() ? std::nullopt : std::optional<std::string>(body.dump()), {}};
    auto e = env();
    return ov::auth_sign_in(e, req);
  }
  Outcome sign_out(bool revoke) {
    auto e = env();
    return ov::auth_sign_out(e, revoke);
  }
  Outcome load() {
    auto e = env();
    return ov::auth_load(e);
  }
  std::optional<std::string> slot() {
    // The key is copied inside the callback, so no reference to the guarded value leaves it.
    std::optional<std::string> key;
    (void)state_.device_key.with([&](std::optional<std::string>& s) { key = s; });
    return key;
  }
  // Puts the key in both the slot and the store, the state a finished sign-in leaves, without
  // sending a request.
  void hold(const std::string& key) {
    (void)state_.device_key.with([&](std::optional<std::string>& s) { s = key; });
    store_->put(key);
  }
  // The log entries for one path.
  std::vector<json> requests(const std::string& path) {
    std::vector<json> out;
    for (const json& e : dbl().log())
      if (e["path"] == path) out.push_back(e);
    return out;
  }
  // Goes through the same proxy call and HTTP client as the page's requests, so the log shows
  // which key and cookie would be sent.
  Outcome fetch_me() {
    return ov::api_fetch(state_, ov::ApiRequest{"GET", "/api/auth/me", std::nullopt, std::nullopt});
  }

  static ovtest::AccountDouble& dbl() { return *double_; }
  static std::unique_ptr<ovtest::AccountDouble> double_;
  ov::AppState state_;
  std::shared_ptr<FakeKeyStore> store_ = std::make_shared<FakeKeyStore>();
  ovtest::TempFolder folder_;
  ov::AuthTimings timings_;
};

std::unique_ptr<ovtest::AccountDouble> AuthCommands::double_;

TEST_F(AuthCommands, OnlyTheDeviceLoginEndpointAndJsonAreSent) {
  struct Case {
    std::string method, path;
    std::optional<std::string> body;
    std::string error;
  };
  // The path must match exactly: even a trailing slash is refused.
  const Case cases[] = {
      {"GET", ov::kDeviceLoginPath, "{}", "sign-in must use the device-login endpoint"},
      {"POST", std::string(ov::kDeviceLoginPath) + "/", "{}", "sign-in must use the device-login endpoint"},
      {"POST", "/api/auth/signup", "{}", "sign-in must use the device-login endpoint"},
      {"POST", ov::kDeviceLoginPath, "email=ada", "sign-in request must be JSON"},
  };
  for (const Case& c : cases) {
    auto e = env();
    Outcome o = ov::auth_sign_in(e, ov::ApiRequest{c.method, c.path, c.body, {}});
    EXPECT_FALSE(o.ok) << c.method << " " << c.path;
    EXPECT_EQ(o.error, c.error) << c.method << " " << c.path;
  }
  // An empty log shows that the refusals came before any network use.
  EXPECT_TRUE(dbl().log().empty());
}

TEST_F(AuthCommands, SignInKeepsTheKeyNativelyAndAnswersTheRest) {
  // The lower-case method is deliberate: "post" has to be accepted like "POST".
  Outcome o = sign_in(json{{"email", "ada@example.org"}, {"password", "pw"}, {"label", "Desktop"}}, "post");
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.value["status"], 200);
  json body = json::parse(o.value["body"].get<std::string>());
  EXPECT_FALSE(body.contains("key"));
  EXPECT_EQ(body["email"], "ada@example.org");
  EXPECT_TRUE(body.contains("emailVerified"));
  EXPECT_EQ(o.value["body"].get<std::string>(), body.dump()) << "compact, members sorted";
  // This order is not alphabetical, so the result has to keep the order in which its members were
  // added, unlike the body, whose members are sorted.
  std::vector<std::string> order;
  for (auto it = o.value.begin(); it != o.value.end(); ++it) order.push_back(it.key());
  EXPECT_EQ(order, (std::vector<std::string>{"status", "body", "headers"}));

  ASSERT_TRUE(store_->held().has_value());
  EXPECT_EQ(slot(), store_->held());
  // what went out: sorted compact JSON with this installation's id, no Authorization
  json sent = requests(ov::kDeviceLoginPath).at(0);
  // The test never writes this file; the sign-in itself must have created it in the empty folder.
  std::string id = folder_.read("installation-id");
  EXPECT_EQ(sent["body"], json({{"email", "ada@example.org"}, {"installation_id", id}, {"label", "Desktop"},
                               {"password", "pw"}}).dump());
  EXPECT_EQ(sent["headers"]["content-type"], "application/json");
  EXPECT_TRUE(sent["authorization"].is_null());
  // and the proxy now sends the key
  ASSERT_TRUE(fetch_me().ok);
  EXPECT_EQ(requests("/api/auth/me").at(0)["authorization"], "Bearer " + *store_->held());
}

// A missing body becomes an object holding just the id, while an array has no place for a member
// and goes out unchanged.
TEST_F(AuthCommands, TheBodyGetsTheInstallationIdOnlyWhenItIsAnObject) {
  sign_in(nullptr);
  sign_in(json::array({1, 2}));
  auto sent = requests(ov::kDeviceLoginPath);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["body"], json({{"installation_id", folder_.read("installation-id")}}).dump());
  EXPECT_EQ(sent[1]["body"], "[1,2]");
}

TEST_F(AuthCommands, RepliesThatAreNotASignInAreAnsweredAndNothingIsKept) {
  struct Case {
    const char* name;
    json fault;
    int status;
    std::string body;  // as the page gets it
    bool revoked;      // a key in it was revoked
  };
  // "ok" only means that an answer arrived; the page reads the status. The "key" member is cut
  // from any JSON object: the number 5 is dropped with nothing to revoke, whereas "dk_leaked" in
  // the 429 reply is also revoked, leaving {"message":"Slow down."} for the page. Text that is not
  // JSON passes through as it came.
  const Case cases[] = {
      {"wrong password", json{{"status", 401}, {"body", {{"error", "invalid_credentials"}, {"message", "No."}}}}, 401,
       R"({"error":"invalid_credentials","message":"No."})", false},
      {"captive portal", json{{"status", 200}, {"body", "<html>Log in to the hotel Wi-Fi</html>"}}, 200,
       "<html>Log in to the hotel Wi-Fi</html>", false},
      {"key not a string", json{{"status", 200}, {"body", {{"key", 5}, {"email", "a@b"}}}}, 200, R"({"email":"a@b"})",
       false},
      {"refusal carrying a key", json{{"status", 429}, {"body", {{"key", "dk_leaked"}, {"message", "Slow down."}}}},
       429, R"({"message":"Slow down."})", true},
  };
  for (const Case& c : cases) {
    dbl().reset();
    json fault = c.fault;
    fault["path"] = ov::kDeviceLoginPath;
    dbl().fault(fault);
    Outcome o = sign_in();
    ASSERT_TRUE(o.ok) << c.name << ": " << o.error;
    EXPECT_EQ(o.value["status"], c.status) << c.name;
    EXPECT_EQ(o.value["body"], c.body) << c.name;
    EXPECT_FALSE(store_->held().has_value()) << c.name;
    EXPECT_FALSE(slot().has_value()) << c.name;
    auto logouts = requests(ov::kDeviceLogoutPath);
    EXPECT_EQ(logouts.size(), c.revoked ? 1u : 0u) << c.name;
    if (c.revoked && !logouts.empty()) {
      EXPECT_EQ(logouts[0]["authorization"], "Bearer dk_leaked");
    }
  }
}

// The service has already issued the key when the store fails. Left alone, it would stay valid
// with nobody holding it, so the command has to revoke it before reporting the error.
TEST_F(AuthCommands, AKeyTheStoreRefusesIsRevokedAtTheService) {
  store_->fail_store("the keyring is locked");
  Outcome o = sign_in();
  ASSERT_FALSE(o.ok);
  EXPECT_EQ(o.error,
            "Signed in, but the key could not be saved to your keyring (the keyring is locked). Try again.");
  EXPECT_FALSE(slot().has_value());
  auto logouts = requests(ov::kDeviceLogoutPath);
  ASSERT_EQ(logouts.size(), 1u);
  // Drops the 7 characters of "Bearer " to get the bare key.
  std::string issued = logouts[0]["authorization"].get<std::string>().substr(7);
  // the service no longer accepts it
  hold(issued);
  ASSERT_TRUE(fetch_me().ok);
  // The key was sent, but the double no longer finds a user for it.
  EXPECT_EQ(requests("/api/auth/me").back()["user"], nullptr);
}

TEST_F(AuthCommands, AServiceThatHangsAtSignInIsAnsweredWithinTheDeadline) {
  timings_ = {std::chrono::milliseconds(600), std::chrono::milliseconds(400)};
  dbl().fault({{"path", ov::kDeviceLoginPath}, {"hang", true}});
  auto start = std::chrono::steady_clock::now();
  Outcome o = sign_in();
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, ov::kServiceTimeout);
  // A loose bound, far above the 600 ms set here, so that a slow machine does not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(AuthCommands, SignOutRevokesRemovesAndForgets) {
  std::string key = dbl().issue_key("ada@example.org");
  hold(key);
  Outcome o = sign_out(true);
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.value.dump(), R"({"revoked":true,"keychainCleared":true,"removalPending":false,"error":null})");
  EXPECT_FALSE(store_->held().has_value());
  EXPECT_FALSE(slot().has_value());
  // The marker has done its work once the key is gone, so a completed sign-out must not leave it
  // behind.
  EXPECT_FALSE(folder_.has("signed-out.json"));
  auto logouts = requests(ov::kDeviceLogoutPath);
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0]["authorization"], "Bearer " + key);
}

// `revoked` says whether the service has nothing left to be told: false only when a revocation
// was asked for and not confirmed.
TEST_F(AuthCommands, RevokedIsFalseOnlyWhenARevocationWasNotConfirmed) {
  struct Case {
    const char* name;
    bool key_held, revoke;
    json fault;  // on device-logout
    bool revoked;
  };
  // A null fault lets the double answer normally. The HTML reply with status 200 shows that the
  // status alone does not confirm a revocation.
  const Case cases[] = {
      {"confirmed", true, true, nullptr, true},
      {"no key held", false, true, nullptr, true},
      {"not asked to", true, false, nullptr, true},
      {"neither", false, false, nullptr, true},
      {"refused", true, true, json{{"status", 500}}, false},
      {"captive portal", true, true, json{{"status", 200}, {"body", "<html>portal</html>"}}, false},
      // (libcurl sends once more on a fresh connection when a reused one drops)
      {"connection dropped", true, true, json{{"drop", true}, {"times", 3}}, false},
  };
  for (const Case& c : cases) {
    // Only the double is reset between cases. The slot and the store carry over, so "no key held"
    // relies on the sign-out before it having emptied both.
    dbl().reset();
    dbl().add_user("ada@example.org", "pw");
    if (c.key_held) hold(dbl().issue_key("ada@example.org"));
    if (!c.fault.is_null()) {
      json f = c.fault;
      f["path"] = ov::kDeviceLogoutPath;
      dbl().fault(f);
    }
    Outcome o = sign_out(c.revoke);
    ASSERT_TRUE(o.ok) << c.name << ": " << o.error;
    EXPECT_EQ(o.value["revoked"], c.revoked) << c.name;
    EXPECT_EQ(o.value["keychainCleared"], true) << c.name << ": removed locally all the same";
    // A request is expected only if a key was held and revocation was asked for. For "not asked
    // to" that is !(true && false), so the log must be empty.
    EXPECT_EQ(requests(ov::kDeviceLogoutPath).empty(), !(c.key_held && c.revoke)) << c.name;
  }
}

TEST_F(AuthCommands, SignOutWithoutAKeyMarksAnyKeyAndSendsNothing) {
  std::string marker_seen;
  auto e = env();
  // The marker is gone again when the command returns, so it has to be read in the middle of the
  // run.
  e.checkpoint = [&](std::string_view step) {
    if (step == "marker-written") marker_seen = ov::read_sign_out_marker(folder_.path()).key;
  };
  Outcome o = ov::auth_sign_out(e, true);
  ASSERT_TRUE(o.ok) << o.error;
  // With no key to identify, the marker uses "*", which stands for any key.
  EXPECT_EQ(marker_seen, "*");
  EXPECT_TRUE(dbl().log().empty());
}

TEST_F(AuthCommands, TheServiceUnreachableStillSignsOutLocally) {
  hold("dk_held");
  // Points the command at a port where no service is expected, so the connection fails instead of
  // hanging.
  setenv("KV_API_BASE", "http://127.0.0.1:9", 1);
  Outcome o = sign_out(true);
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.value.dump(), R"({"revoked":false,"keychainCleared":true,"removalPending":false,"error":null})");
  EXPECT_FALSE(store_->held().has_value());
}

// The marker is on disk while the revocation is still out, and a revocation that never
// answers ends at the deadline with the key removed.
TEST_F(AuthCommands, AHungRevocationFindsTheMarkerWrittenAndEndsInTime) {
  timings_ = {std::chrono::seconds(3), std::chrono::milliseconds(1500)};
  std::string key = dbl().issue_key("ada@example.org");
  hold(key);
  dbl().fault({{"path", ov::kDeviceLogoutPath}, {"hang", true}});
  // sign_out blocks until its deadline, so it runs on another thread while this one looks at the
  // disk and the slot. If an assertion ends the test early, the future's destructor still waits
  // for the command, which uses this fixture.
  auto done = std::async(std::launch::async, [&] { return sign_out(true); });
  ASSERT_TRUE(ovtest::eventually([&] { return !requests(ov::kDeviceLogoutPath).empty(); }));
  ASSERT_EQ(requests(ov::kDeviceLogoutPath).size(), 1u);
  ov::SignOutMarker marker = ov::read_sign_out_marker(folder_.path());
  // The file names the key by its fingerprint, so the key itself is not written to disk.
  EXPECT_EQ(marker.key, ov::device_key_fingerprint(key)) << "the marker must be written before the revocation";
  EXPECT_FALSE(slot().has_value()) << "the proxy must not send a key that is being removed";

  Outcome o = done.get();
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.value["revoked"], false);
  EXPECT_EQ(o.value["keychainCleared"], true);
  EXPECT_FALSE(store_->held().has_value());
}

TEST_F(AuthCommands, SignOutClearsTheCookieStore) {
  ASSERT_TRUE(sign_in().ok);  // the service sets its session cookie
  ASSERT_TRUE(fetch_me().ok);
  // The cookie must be seen going out first, or its absence after the sign-out would prove
  // nothing. The log is not reset in between, so the second request is at index 1.
  EXPECT_NE(requests("/api/auth/me").at(0)["headers"].value("cookie", ""), "");
  ASSERT_TRUE(sign_out(true).ok);
  ASSERT_TRUE(fetch_me().ok);
  EXPECT_EQ(requests("/api/auth/me").at(1)["headers"].value("cookie", ""), "");
}

TEST_F(AuthCommands, KeyStoreFailuresAtSignOutAreReportedInTheResult) {
  hold("dk_held");
  store_->fail_remove("the keyring is locked");
  // "revoked" is true in the result below because no revocation was asked for, even though the key
  // could not be removed.
  Outcome o = sign_out(false);  // the service already refused the key: nothing to revoke
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.value.dump(),
            R"({"revoked":true,"keychainCleared":false,"removalPending":true,"error":"the keyring is locked"})");
  // Lifts the fault, so the next load can finish the pending removal.
  store_->fail_remove(std::nullopt);
  Outcome next = load();
  ASSERT_TRUE(next.ok) << next.error;
  EXPECT_EQ(next.value.dump(), R"({"signedIn":false,"removalPending":false,"keychainError":null})");
  EXPECT_FALSE(store_->held().has_value()) << "the next load finishes the removal";
}

TEST_F(AuthCommands, LoadPutsWhatItFoundIntoTheSlotEachTime) {
  store_->put("dk_held");
  Outcome first = load();
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.value.dump(), R"({"signedIn":true,"removalPending":false,"keychainError":null})");
  EXPECT_EQ(slot(), "dk_held");
  // A load that finds no key must empty the slot too, or the proxy would go on sending the earlier
  // one.
  store_->put(std::nullopt);
  ASSERT_TRUE(load().ok);
  EXPECT_FALSE(slot().has_value());
  store_->fail_read("the system keyring is locked; unlock it and try again");
  // With an unreadable store the removal cannot be finished, so the load reports it as pending
  // together with the error and does not claim a sign-in.
  folder_.write("signed-out.json", ov::sign_out_marker_text(1, "*"));
  Outcome locked = load();
  EXPECT_EQ(locked.value.dump(),
            R"({"signedIn":false,"removalPending":true,"keychainError":"the system keyring is locked; unlock it and try again"})");
}

TEST_F(AuthCommands, AMissingDataFolderFailsBeforeAnythingIsSent) {
  auto e = env();
  // Replaces only the folder lookup; the double stays reachable, so the empty log means the
  // commands stopped by themselves.
  e.data_dir = []() -> ov::Result<std::filesystem::path> { return ov::fail(ov::kMissingDataDir); };
  EXPECT_EQ(ov::auth_load(e).error, ov::kMissingDataDir);
  EXPECT_EQ(ov::auth_sign_in(e, ov::ApiRequest{"POST", ov::kDeviceLoginPath, "{}", {}}).error, ov::kMissingDataDir);
  EXPECT_TRUE(dbl().log().empty());
}

TEST_F(AuthCommands, AKeyStoreStepThatNeverEndsIsAnsweredWithinTheDeadline) {
  // The job starts after one second, well past both limits.
  timings_ = {std::chrono::milliseconds(300), std::chrono::milliseconds(200)};
  auto e = env();
  e.post_blocking = [](std::function<void()> fn) {
    std::thread([fn = std::move(fn)] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      fn();
    }).detach();
  };
  EXPECT_EQ(ov::auth_load(e).error, ov::kKeyringTimeout);
  // Here the job is destroyed without running. That has to be told apart from a slow one, so it
  // gives its own error instead of the timeout's.
  e.post_blocking = [](std::function<void()>) {};  // dropped without running
  EXPECT_EQ(ov::auth_load(e).error, ov::kKeychainInterrupted);
}

}  // namespace
