// The /api/ proxy against the account-service double.
#include "build_config.h"
#include "api/api_proxy.h"

#include "api/api_base.h"

#include "webhost/channel_message.h"

#include "account_double.h"
#include "eventually.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <vector>

namespace {

using nlohmann::json;
using ov::Outcome;

// Builds the command the way a page's call arrives, with the arguments still as JSON. The window
// stays unset here, so tests about tickets or per-window limits must set it on the returned value
// themselves.
ov::Invocation fetch_call(json args) {
  ov::Invocation inv;
  inv.command = "api_fetch";
  inv.args = std::move(args);
  return inv;
}

// A fault spec travels to the double as JSON, whose strings must be valid UTF-8, so a reply body
// with a raw byte such as 0xE9 has to be sent in base64. GLib allocates the encoded string, which
// is copied before g_free releases it.
std::string base64(std::string_view bytes) {
  gchar* s = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = s;
  g_free(s);
  return out;
}

// ---- argument reading (no network) ----

TEST(ApiRequestDecoding, ObjectAndArrayForms) {
  // body is compared by value, so an absent body and an empty one count as different. For headers,
  // has_headers checks whether a map was given at all, not what it holds.
  struct Case {
    const char* name;
    json value;
    std::string method, path;
    std::optional<std::string> body;
    bool has_headers;
  };
  // The object form and the positional form (method, path, body, headers) must fill the same
  // struct. A missing key and a null both give nullopt, and unknown keys are ignored. "post" stays
  // in lower case because decoding does not touch the method; normalize_http_method does that
  // later.
  const Case cases[] = {
      {"object, minimal", {{"method", "GET"}, {"path", "/api/auth/me"}}, "GET", "/api/auth/me", std::nullopt, false},
      {"object, nulls mean none",
       {{"method", "POST"}, {"path", "/x"}, {"body", nullptr}, {"headers", nullptr}}, "POST", "/x", std::nullopt, false},
      {"object, everything and an unknown key",
       {{"method", "post"}, {"path", "/x"}, {"body", "{}"}, {"headers", {{"a", "1"}}}, {"extra", 5}},
       "post", "/x", "{}", true},
      {"array with nulls", json::array({"GET", "/x", nullptr, nullptr}), "GET", "/x", std::nullopt, false},
      {"array, full", json::array({"PUT", "/y", "b", {{"k", "v"}}}), "PUT", "/y", "b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ov::ApiRequest r;
    // decode_api_request answers nullopt on success and an error text otherwise. The ASSERT stops
    // the test here, so the fields of a request that failed to decode are not compared.
    ASSERT_EQ(ov::decode_api_request(c.value, r), std::nullopt);
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.headers.has_value(), c.has_headers);
  }
}

// The error texts are compared whole, so a change of wording or of backticks fails here. The cases
// go through run_api_fetch rather than the decoder alone, because the common prefix and the
// missing-key text belong to the command.
TEST(ApiRequestDecoding, EveryArgumentErrorText) {
  const std::string pre = "invalid args `req` for command `api_fetch`: ";
  struct Case {
    json args;
    std::string error;
  };
  // The array form is strict about length where the object form is lenient: two elements are
  // refused as too short although body and headers may be null, and five as too long. An object
  // may leave out body and headers, but not method or path.
  const Case cases[] = {
      {json::object(), pre + "command api_fetch missing required key req"},
      {{{"req", "GET /x"}}, pre + "invalid type: string \"GET /x\", expected struct ApiRequest"},
      {{{"req", 5}}, pre + "invalid type: integer `5`, expected struct ApiRequest"},
      {{{"req", nullptr}}, pre + "invalid type: null, expected struct ApiRequest"},
      {{{"req", json::array({"GET", "/x"})}}, pre + "invalid length 2, expected struct ApiRequest with 4 elements"},
      {{{"req", json::array({"GET", "/x", nullptr, nullptr, nullptr})}},
       pre + "invalid length 5, expected fewer elements in array"},
      {{{"req", {{"path", "/x"}}}}, pre + "missing field `method`"},
      {{{"req", {{"method", "GET"}}}}, pre + "missing field `path`"},
      {{{"req", {{"method", 1}, {"path", "/x"}}}}, pre + "invalid type: integer `1`, expected a string"},
      {{{"req", {{"method", "GET"}, {"path", nullptr}}}}, pre + "invalid type: null, expected a string"},
      {{{"req", {{"method", "GET"}, {"path", "/x"}, {"body", true}}}},
       pre + "invalid type: boolean `true`, expected a string"},
      {{{"req", {{"method", "GET"}, {"path", "/x"}, {"headers", json::array()}}}},
       pre + "invalid type: sequence, expected a map"},
      {{{"req", {{"method", "GET"}, {"path", "/x"}, {"headers", {{"a", 1.5}}}}}},
       pre + "invalid type: floating point `1.5`, expected a string"},
      {{{"req", json::array({7, "/x", nullptr, nullptr})}}, pre + "invalid type: integer `7`, expected a string"},
  };
  // This state gets no HTTP client, unlike the fixture's, so these cases have to be refused while
  // the arguments are read.
  ov::AppState state;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Outcome o = ov::run_api_fetch(fetch_call(c.args), state);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, c.error);
  }

  // A bytes payload has no keys to look up, so it gets an error text of its own instead of the
  // missing-key one.
  ov::Invocation raw;
  raw.command = "api_fetch";
  raw.raw_payload = true;
  Outcome o = ov::run_api_fetch(raw, state);
  EXPECT_EQ(o.error, pre + "command api_fetch expected a value for key req but the IPC call used a bytes payload");
}

// A request whose object gives a field twice is refused like any other malformed request, as
// the page's message text carried it.
TEST(ApiRequestDecoding, AFieldGivenTwiceIsRefused) {
  const std::string pre = "invalid args `req` for command `api_fetch`: ";
  struct Case {
    std::string args;
    std::string error;
  };
  // The arguments are kept as text because a json value holds one entry per key and would lose the
  // duplicate before the test began. Repeats count at each level tried: in the arguments, in the
  // request and in its headers. A null followed by a string is a repeat too.
  const Case cases[] = {
      {R"({"req":{"method":"GET","path":"/api/a","path":"/api/b"}})", pre + "duplicate field `path`"},
      {R"({"req":{"method":"GET","method":"DELETE","path":"/api/a"}})", pre + "duplicate field `method`"},
      {R"({"req":{"method":"GET","path":"/api/a","body":null,"body":"x"}})", pre + "duplicate field `body`"},
      {R"({"req":{"method":"GET","path":"/api/a","headers":{"a":"1","a":"2"}}})", pre + "duplicate field `a`"},
      {R"({"req":{"method":"GET","path":"/api/a"},"req":{"method":"GET","path":"/api/b"}})", pre + "duplicate field `req`"},
  };
  ov::AppState state;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // The text is the whole channel message, so the duplicate has to survive the message reader
    // and the conversion to a command. The reader itself must accept the message, which the ASSERT
    // below checks; the refusal comes from run_api_fetch.
    const std::string text = R"({"token":"t","cmd":"api_fetch","args":)" + c.args + "}";
    auto message = webhost::read_channel_message(text, [](std::string_view) { return true; });
    ASSERT_TRUE(message) << message.error();
    Outcome o = ov::run_api_fetch(webhost::to_command_request(std::move(message).value(), "main"), state);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, c.error);
  }
}

// This checks the spelling of a method, not whether the proxy permits it. M-SEARCH passes here as
// a well-formed token and is refused later by the fetch itself.
TEST(ApiMethod, UpperCasedAndChecked) {
  EXPECT_EQ(ov::normalize_http_method("get"), "GET");
  EXPECT_EQ(ov::normalize_http_method("Patch"), "PATCH");
  EXPECT_EQ(ov::normalize_http_method("M-SEARCH"), "M-SEARCH");
  // An HTTP method is a token, so empty text, spaces, non-ASCII bytes, line breaks and separators
  // such as the colon give nullopt. A line break let through would end the request line early.
  for (const char* bad : {"", "GE T", "g\xc3\xa9t", "GET\r\n", "GET:"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ov::normalize_http_method(bad), std::nullopt);
  }
}

TEST(ApiResponseEncoding, CompactWithKeysInOrder) {
  ov::ApiResponse r;
  r.status = 201;
  r.body = "{\"id\":\"a\"}\n\xc3\xa9";
  r.headers = {{"content-type", "application/json"}, {"x-a", ""}};
  // The page gets exact text: status, body, headers, with no spaces between them. A plain json
  // object would sort its keys and put body first. The newline is escaped, the UTF-8 bytes of the
  // accented letter stay raw, and a header with an empty value is kept.
  EXPECT_EQ(ov::encode_api_response(r),
            "{\"status\":201,\"body\":\"{\\\"id\\\":\\\"a\\\"}\\n\xc3\xa9\",\"headers\":"
            "{\"content-type\":\"application/json\",\"x-a\":\"\"}}");
}

TEST(ApiBodyText, DecodedByCharset) {
  struct Case {
    const char* name;
    std::string bytes, content_type, text;
  };
  // A byte order mark beats the charset: FF FE 61 00 62 00 reads as "ab" even when latin1 is
  // named. Those literals carry an explicit length because they contain zero bytes. Malformed
  // UTF-8 yields U+FFFD: one for a lone FF, one for the cut-off pair E2 82, but three for ED A0
  // 80, since A0 cannot follow ED and each byte then fails by itself.
  const Case cases[] = {
      {"no charset is UTF-8", "caf\xc3\xa9", "application/json", "caf\xc3\xa9"},
      {"latin1", "caf\xe9", "text/plain; charset=ISO-8859-1", "caf\xc3\xa9"},
      {"quoted windows-1252", "\x80 5", "text/plain;charset=\"windows-1252\"", "\xe2\x82\xac 5"},
      {"unknown charset is UTF-8", "caf\xc3\xa9", "text/plain; charset=x-nothing", "caf\xc3\xa9"},
      {"UTF-8 mark removed", "\xef\xbb\xbf{}", "application/json; charset=utf-8", "{}"},
      {"UTF-16LE mark wins over the charset", std::string("\xff\xfe" "a\0b\0", 6), "text/plain; charset=latin1", "ab"},
      {"UTF-16BE by charset", std::string("\0a\0b", 4), "text/plain; charset=utf-16be", "ab"},
      {"malformed UTF-8 replaced", "a\xff" "b\xe2\x82", "text/plain", "a\xef\xbf\xbd" "b\xef\xbf\xbd"},
      {"surrogate bytes replaced", "\xed\xa0\x80z", "", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz"},
      {"shift_jis", "\x93\xfa", "text/plain; charset=Shift_JIS", "\xe6\x97\xa5"},
      {"windows-1251", "\xc0", "text/plain; charset=windows-1251", "\xd0\x90"},
      {"iso-8859-2 spelt without dashes", "\xa3", "text/plain; charset=ISO88592", "\xc5\x81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ov::decode_body_text(c.bytes, c.content_type), c.text);
  }
}

TEST(ApiUrl, PathJoinedAndUnsafeBytesEncoded) {
  // The path is appended to the base with its query left alone, so "?" and "=" are not escaped.
  // Bytes that may not stand in a URL are encoded one at a time, which turns the two-byte accented
  // letter into %C3%A9.
  EXPECT_EQ(ov::api_url("https://a.example", "/api/scripts?since=5"), "https://a.example/api/scripts?since=5");
  EXPECT_EQ(ov::api_url("https://a.example", "/api/a b\xc3\xa9\"<>"), "https://a.example/api/a%20b%C3%A9%22%3C%3E");
}

TEST(HttpRedirects, CredentialsStayOnTheirOrigin) {
  struct Case {
    const char* from;
    const char* to;
    bool keeps;
  };
  // The target is first resolved against the source, so "/b" stays on the origin while
  // "//other.example/b" keeps just the scheme. Host case is ignored and a missing port means the
  // scheme's default, so https with :443 matches https without it. Going from http to https is
  // accepted on the same port: 5 to 5 keeps the credentials, 5 to the implied 443 drops them.
  const Case cases[] = {
      {"https://api.example/a", "/b", true},
      {"https://api.example/a", "https://API.example:443/b", true},
      {"https://api.example/a", "http://api.example/b", false},
      {"https://api.example/a", "https://other.example/b", false},
      {"https://api.example/a", "https://api.example:8443/b", false},
      {"https://api.example/a", "//other.example/b", false},
      {"http://127.0.0.1:5/a", "http://localhost:5/b", false},
      {"http://127.0.0.1:5/a", "https://127.0.0.1:5/b", true},
      {"http://127.0.0.1:5/a", "https://127.0.0.1/b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(ov::net::credentials_follow_redirect(c.from, c.to), c.keeps);
  }
}

TEST(HttpCredentials, OnlyHttpsOrLoopbackHttp) {
  // Plain http is accepted for loopback, which covers the whole 127 block, localhost and the IPv6
  // loopback. The refused list has near misses: localhost.example shows that the full host name is
  // compared, not its beginning.
  for (const char* ok : {"https://api.example/x", "http://127.0.0.1:9/x", "http://127.8.0.1/x", "http://localhost:9/x",
                         "http://[::1]:9/x"}) {
    EXPECT_TRUE(ov::net::credential_target(ok)) << ok;
  }
  for (const char* bad : {"http://api.example/x", "http://10.0.0.1/x", "http://localhost.example/x", "ftp://api.example/x",
                          "http://[::2]/x"}) {
    EXPECT_FALSE(ov::net::credential_target(bad)) << bad;
  }
}

// ---- against the double ----

class ApiFetch : public ::testing::Test {
 protected:
  // One double serves the whole suite, so whatever a test leaves in it is still there for the next
  // one until SetUp resets it.
  static void SetUpTestSuite() { double_ = std::make_unique<ovtest::AccountDouble>(); }
  static void TearDownTestSuite() { double_.reset(); }

  // The reset comes first because it clears the double, and the user added afterwards must remain.
  // The new client brings an empty cookie store, so no session leaks in from an earlier test. A
  // failed ASSERT here keeps the test body from running.
  void SetUp() override {
    double_->reset();
    double_->add_user("ada@example.org", "pw");
    state_.api_client = ov::net::build_http_client(OV_USER_AGENT);
    ASSERT_TRUE(state_.api_client);
    set_base(double_->url());
  }
  // The environment belongs to the whole process, so a base left behind would reach the tests that
  // run after this one.
  void TearDown() override { unsetenv("KV_API_BASE"); }

  // The base is read again for each request, so a test can switch it halfway through. Changing the
  // environment while another thread reads it is a data race, so call this when no fetch is
  // running.
  static void set_base(const std::string& base) { setenv("KV_API_BASE", base.c_str(), 1); }

  // The key is stored through the same lock the proxy uses to read it. A failed ASSERT leaves this
  // helper but not the calling test, which would carry on without a key.
  void hold_key(const std::string& key) {
    ASSERT_TRUE(state_.device_key.with([&](std::optional<std::string>& slot) { slot = key; }));
  }

  // Runs the complete command, from reading the arguments to encoding the outcome, against this
  // test's state. A refusal comes back as an Outcome with ok false, so callers check ok before
  // they read value.
  Outcome fetch(json req) { return ov::run_api_fetch(fetch_call({{"req", std::move(req)}}), state_); }

  static ovtest::AccountDouble& dbl() { return *double_; }

  // Waits until the double has logged `n` requests.
  bool dbl_sees(std::size_t n) {
    // Tests with a request on another thread wait here until it has really arrived. Control calls
    // such as the log read itself are not logged, which is why the tests can compare exact log
    // sizes.
    return ovtest::eventually([&] { return dbl().log().size() >= n; });
  }

  static std::unique_ptr<ovtest::AccountDouble> double_;
  // GoogleTest builds a new fixture object for each test, so the held key, the recorded aborts and
  // the in-flight counts start empty, unlike the shared double.
  ov::AppState state_;
};

std::unique_ptr<ovtest::AccountDouble> ApiFetch::double_;

TEST_F(ApiFetch, PathMustBeRootRelativeAndNothingIsSent) {
  for (const char* path : {"api/scripts", ""}) {
    Outcome o = fetch({{"method", "GET"}, {"path", path}});
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "path must be root-relative");
  }
  // The path is valid here, so the error must come from the method. The empty log afterwards
  // covers all three requests: each was refused before a connection was used.
  Outcome o = fetch({{"method", ""}, {"path", "/api/auth/me"}});
  EXPECT_EQ(o.error, "invalid HTTP method");
  EXPECT_TRUE(dbl().log().empty());
}

TEST_F(ApiFetch, LowerCaseMethodIsSentUpperCased) {
  // No key is held, so the service answers 401. The outcome is still ok, because ok means that an
  // answer arrived, not that the service agreed to the request.
  Outcome o = fetch(json::array({"get", "/api/auth/me", nullptr, nullptr}));
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.value["status"], 401);  // an HTTP error status is an answer
  json log = dbl().log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[0]["headers"]["user-agent"], OV_USER_AGENT);
}

TEST_F(ApiFetch, BearerRule) {
  // no key held: no Authorization at all
  ASSERT_TRUE(fetch({{"method", "GET"}, {"path", "/api/auth/me"}}).ok);
  // a key held: attached as a bearer token
  std::string key = dbl().issue_key("ada@example.org");
  hold_key(key);
  Outcome me = fetch({{"method", "GET"}, {"path", "/api/auth/me"}});
  ASSERT_TRUE(me.ok) << me.error;
  EXPECT_EQ(me.value["status"], 200);
  // The reply body reaches the page as a string, so JSON inside it has to be parsed a second time.
  EXPECT_EQ(json::parse(me.value["body"].get<std::string>())["user"]["email"], "ada@example.org");
  // The key is added on the native side, and nothing handed back to the page may reveal it.
  EXPECT_EQ(me.value.dump().find(key), std::string::npos);
  // the page's own Authorization, in any case, is sent alone
  ASSERT_TRUE(fetch({{"method", "POST"}, {"path", "/api/remote/x"}, {"headers", {{"AUTHORIZATION", "Bearer OV-host"}}}}).ok);

  json log = dbl().log();
  // The log keeps the order of arrival, so entries 0, 1 and 2 are the requests without a key, with
  // the held key and with the page's own header. The double reports a missing Authorization as
  // null.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[0]["authorization"].is_null());
  EXPECT_EQ(log[1]["authorization"], "Bearer " + key);
  EXPECT_EQ(log[2]["authorization"], "Bearer OV-host");
}

TEST_F(ApiFetch, BrokenKeyLockFailsOnlyRequestsThatNeedTheKey) {
  // An exception that leaves the callback marks the lock as poisoned and then passes on to the
  // caller, so it has to be caught here for the test to continue.
  try {
    (void)state_.device_key.with([](std::optional<std::string>&) { throw std::runtime_error("task failed"); });
  } catch (const std::runtime_error&) {
  }
  Outcome o = fetch({{"method", "GET"}, {"path", "/api/auth/me"}});
  EXPECT_EQ(o.error, "poisoned lock: another task failed inside");
  // With its own Authorization the request has no use for the stored key, so the poisoned lock is
  // not in its way. The single log entry belongs to this request; the one before it failed unsent.
  Outcome own = fetch({{"method", "GET"}, {"path", "/api/auth/me"}, {"headers", {{"authorization", "Bearer x"}}}});
  EXPECT_TRUE(own.ok) << own.error;
  EXPECT_EQ(dbl().log().size(), 1u);
}

TEST_F(ApiFetch, BodyAndHeadersSentAsGiven) {
  std::string body = R"({"email":"new@example.org","password":"pw","name":"N","consent":true})";
  Outcome o = fetch({{"method", "POST"}, {"path", "/api/auth/signup"}, {"body", body},
                     {"headers", {{"content-type", "application/json"}, {"x-orlavoce-account", "acc-1"}}}});
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.value["status"], 200);
  json entry = dbl().log().at(0);
  // The body is compared as text, not as parsed JSON, so reordered keys or changed spacing would
  // fail.
  EXPECT_EQ(entry["body"], body);
  EXPECT_EQ(entry["headers"]["content-type"], "application/json");
  EXPECT_EQ(entry["headers"]["x-orlavoce-account"], "acc-1");
  // An Expect header would make the client hold the body back until the server sends an interim
  // answer.
  EXPECT_FALSE(entry["headers"].contains("expect"));

  // a body without a content type goes without one (no form-data default)
  ASSERT_TRUE(fetch({{"method", "POST"}, {"path", "/api/voice-token"}, {"body", "x"}}).ok);
  EXPECT_FALSE(dbl().log().at(1)["headers"].contains("content-type"));

  // a header that could split the request line is refused by the client, and nothing is sent
  Outcome bad = fetch({{"method", "GET"}, {"path", "/api/auth/me"}, {"headers", {{"x-a", "1\r\nx-b: 2"}}}});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("invalid HTTP header value"), std::string::npos) << bad.error;
  Outcome bad_name = fetch({{"method", "GET"}, {"path", "/api/auth/me"}, {"headers", {{"x a", "1"}}}});
  EXPECT_NE(bad_name.error.find("invalid HTTP header name"), std::string::npos) << bad_name.error;
  // The two entries are the signup and the voice-token request; neither refused header led to a
  // request.
  EXPECT_EQ(dbl().log().size(), 2u);
}

TEST_F(ApiFetch, OnlyEndToEndHeadersOfThePageAreSent) {
  // a body that would be a second request if the page's Content-Length were believed
  std::string smuggled = "GET /api/auth/me HTTP/1.1\r\nHost: x\r\n\r\n";
  // These headers describe a single connection, so the client must produce its own. x-a is named
  // in the page's Connection header, which would normally mark it for removal at the next hop. It
  // still arrives, because that Connection header is dropped without being obeyed.
  const json hop_by_hop = {{"Content-Length", "0"},       {"Transfer-Encoding", "chunked"},
                           {"Connection", "close, x-a"},  {"Keep-Alive", "timeout=1"},
                           {"TE", "trailers"},            {"Trailer", "x-t"},
                           {"Upgrade", "websocket"},      {"Expect", "100-continue"},
                           {"Proxy-Authorization", "Basic eA=="}, {"proxy-connection", "keep-alive"},
                           {"x-a", "kept"}};
  Outcome o = fetch({{"method", "POST"}, {"path", "/api/voice-token"}, {"body", smuggled}, {"headers", hop_by_hop}});
  ASSERT_TRUE(o.ok) << o.error;
  json log = dbl().log();
  ASSERT_EQ(log.size(), 1u) << log.dump();
  const json& h = log[0]["headers"];
  EXPECT_EQ(log[0]["body"], smuggled);
  // The length is counted from the real body, not taken from the page's 0. With 0, the server
  // would treat the body's bytes as the start of another request, and the log would hold two
  // entries.
  EXPECT_EQ(h.value("content-length", ""), std::to_string(smuggled.size()));
  for (const char* name : {"transfer-encoding", "keep-alive", "te", "trailer", "upgrade", "expect",
                           "proxy-authorization", "proxy-connection"}) {
    EXPECT_FALSE(h.contains(name)) << name << ": " << h.dump();
  }
  // The client may send a Connection header of its own, so the test checks that the page's value
  // is gone rather than that the header is absent.
  EXPECT_NE(h.value("connection", ""), "close, x-a");
  EXPECT_EQ(h["x-a"], "kept");
}

TEST_F(ApiFetch, PageHostOddMethodsAndDotSegmentsAreRefusedUnsent) {
  struct Case {
    json req;
    std::string error;
  };
  // Host is refused whatever its case, even when empty. Methods are upper-cased before they are
  // checked, so "connect" is reported as CONNECT. Dot segments are recognised after
  // percent-decoding in either hex case, and a segment also ends at the query, so "/api/.%2e?q=1"
  // counts as "..".
  const Case cases[] = {
      {{{"method", "GET"}, {"path", "/api/auth/me"}, {"headers", {{"Host", "evil.example"}}}},
       "the page may not set the Host header"},
      {{{"method", "GET"}, {"path", "/api/auth/me"}, {"headers", {{"host", ""}}}}, "the page may not set the Host header"},
      {{{"method", "TRACE"}, {"path", "/api/auth/me"}}, "HTTP method TRACE is not allowed"},
      {{{"method", "connect"}, {"path", "/api/auth/me"}}, "HTTP method CONNECT is not allowed"},
      {{{"method", "M-SEARCH"}, {"path", "/api/auth/me"}}, "HTTP method M-SEARCH is not allowed"},
      {{{"method", "GET"}, {"path", "/api/../../x"}}, "path must not hold dot segments"},
      {{{"method", "GET"}, {"path", "/api/./auth/me"}}, "path must not hold dot segments"},
      {{{"method", "GET"}, {"path", "/api/.."}}, "path must not hold dot segments"},
      {{{"method", "GET"}, {"path", "/api/%2e%2E/x"}}, "path must not hold dot segments"},
      {{{"method", "GET"}, {"path", "/api/.%2e?q=1"}}, "path must not hold dot segments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.req.dump());
    Outcome o = fetch(c.req);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, c.error);
  }
  EXPECT_TRUE(dbl().log().empty());

  // the ordinary methods go out, and dots that are not whole segments or sit in the query stay as given
  for (const char* m : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    Outcome o = fetch({{"method", m}, {"path", "/api/a..b/.c?x=/../y"}});
    EXPECT_TRUE(o.ok) << m << ": " << o.error;
  }
  json log = dbl().log();
  ASSERT_EQ(log.size(), 7u);
  // The logged path includes the query. Finding it unchanged shows that neither the proxy nor the
  // HTTP client folded the dots away before sending.
  for (const json& e : log) EXPECT_EQ(e["path"], "/api/a..b/.c?x=/../y");
}

TEST_F(ApiFetch, AReplyLargerThanTheCapIsAClearError) {
  // Both sides of the limit are tried: 16,777,217 bytes must fail and 16,777,216 must pass. The
  // size is pinned as a number too, because the error text says 16 MiB in words.
  const std::size_t cap = ov::net::kMaxReplyBytes;
  ASSERT_EQ(cap, 16u * 1024 * 1024);
  dbl().fault({{"path", "/api/scripts"}, {"status", 200}, {"body", std::string(cap + 1, 'a')}});
  Outcome over = fetch({{"method", "GET"}, {"path", "/api/scripts"}});
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.error,
            "error reading the response body from url (" + dbl().url() + "/api/scripts): the reply is larger than 16 MiB");
  dbl().fault({{"path", "/api/scripts"}, {"status", 200}, {"body", std::string(cap, 'a')}});
  Outcome o = fetch({{"method", "GET"}, {"path", "/api/scripts"}});
  ASSERT_TRUE(o.ok) << o.error;
  // get_ref compares the size without making another copy of the 16 MiB string.
  EXPECT_EQ(o.value["body"].get_ref<const std::string&>().size(), cap);
}

TEST_F(ApiFetch, ReplyHeadersFilteredAndFlattened) {
  // The headers are given as a list of pairs because a JSON object could not hold Set-Cookie
  // twice.
  dbl().fault({{"path", "/api/auth/me"},
               {"status", 200},
               {"body", "{}"},
               {"headers", json::array({json::array({"Set-Cookie", "a=1; Path=/"}),
                                        json::array({"Set-Cookie", "b=2; Path=/"}),
                                        json::array({"X-Latin", "caf\u00e9"}),
                                        json::array({"X-Tab", "a\tb"}),
                                        json::array({"X-Empty", ""})})}});
  Outcome o = fetch({{"method", "GET"}, {"path", "/api/auth/me"}});
  ASSERT_TRUE(o.ok) << o.error;
  const json& h = o.value["headers"];
  // The page gets a flat map with one value per name, so of two Set-Cookie lines the later one
  // remains. Names arrive in lower case. A value with a non-ASCII character drops its header,
  // while a tab or an empty value is kept.
  EXPECT_EQ(h["set-cookie"], "b=2; Path=/");
  EXPECT_FALSE(h.contains("x-latin"));
  EXPECT_EQ(h["x-tab"], "a\tb");
  EXPECT_EQ(h["x-empty"], "");
  EXPECT_TRUE(h.contains("content-length"));
}

TEST_F(ApiFetch, ReplyBodyDecodedByItsCharset) {
  // The single byte E9 is the accented letter in ISO-8859-1 and must reach the page as the UTF-8
  // pair C3 A9. Read as UTF-8 it would be malformed and turn into U+FFFD.
  dbl().fault({{"path", "/api/auth/me"}, {"status", 200}, {"bodyBase64", base64("{\"n\":\"caf\xe9\"}")},
               {"headers", {{"content-type", "application/json; charset=iso-8859-1"}}}});
  Outcome o = fetch({{"method", "GET"}, {"path", "/api/auth/me"}});
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.value["body"], "{\"n\":\"caf\xc3\xa9\"}");
}

TEST_F(ApiFetch, StatusesAreAnswers) {
  // Both faults share a path: the one naming DELETE answers the delete and the other answers the
  // GET. Faults match the path without its query, since both requests below carry one.
  dbl().fault({{"path", "/api/scripts"}, {"status", 503}, {"retryAfter", 60}});
  dbl().fault({{"method", "DELETE"}, {"path", "/api/scripts"}, {"status", 204}});
  Outcome busy = fetch({{"method", "GET"}, {"path", "/api/scripts?full=1&limit=100&since=0"}});
  ASSERT_TRUE(busy.ok) << busy.error;
  EXPECT_EQ(busy.value["status"], 503);
  EXPECT_EQ(json::parse(busy.value["body"].get<std::string>())["retry_after"], 60);
  Outcome gone = fetch({{"method", "delete"}, {"path", "/api/scripts?id=a"}});
  ASSERT_TRUE(gone.ok) << gone.error;
  EXPECT_EQ(gone.value["status"], 204);
  // A 204 reply has no body, and the page sees an empty string rather than null.
  EXPECT_EQ(gone.value["body"], "");
}

TEST_F(ApiFetch, DroppedReplyIsTheClientsError) {
  dbl().fault({{"path", "/api/auth/me"}, {"drop", true}});
  Outcome o = fetch({{"method", "GET"}, {"path", "/api/auth/me"}});
  EXPECT_FALSE(o.ok);
  // The proxy's part of the message is looked for inside the text, which leaves room for detail
  // from the client around it.
  EXPECT_NE(o.error.find("error sending request for url (" + dbl().url() + "/api/auth/me)"), std::string::npos)
      << o.error;
}

TEST_F(ApiFetch, AWriteWhoseReplyWasDroppedIsNotSentAgain) {
  hold_key(dbl().issue_key("ada@example.org"));
  for (const char* method : {"POST", "PATCH", "DELETE", "PUT"}) {
    SCOPED_TRACE(method);
    // Resetting in each round makes the counts start from zero again, so the health request is
    // entry 0 and the write is entry 1.
    dbl().reset();
    // a kept-alive connection first, which the write would otherwise reuse
    ASSERT_TRUE(fetch({{"method", "GET"}, {"path", "/api/health"}}).ok);
    dbl().fault({{"method", method}, {"path", "/api/scripts"}, {"dropReply", true}});
    Outcome o = fetch({{"method", method}, {"path", "/api/scripts?id=a"}, {"body", "{}"},
                       {"headers", {{"content-type", "application/json"}}}});
    EXPECT_FALSE(o.ok) << o.value.dump();
    EXPECT_NE(o.error.find("error sending request for url (" + dbl().url() + "/api/scripts?id=a)"), std::string::npos)
        << o.error;
    json log = dbl().log();
    // The write is in the log, so the service did receive it although the reply was lost. A third
    // entry would mean the client had sent it again, which could apply the same change twice.
    ASSERT_EQ(log.size(), 2u) << log.dump();
    EXPECT_EQ(log[1]["method"], method);
  }
  // a read may be sent again on a fresh connection: the page sees the answer
  dbl().reset();
  ASSERT_TRUE(fetch({{"method", "GET"}, {"path", "/api/health"}}).ok);
  // The fault is used up by the first attempt, so the repeated GET gets a normal answer. Reading
  // twice changes nothing on the service, which is why a GET may be repeated where the writes
  // above may not.
  dbl().fault({{"method", "GET"}, {"path", "/api/auth/me"}, {"dropReply", true}});
  Outcome read = fetch({{"method", "GET"}, {"path", "/api/auth/me"}});
  EXPECT_TRUE(read.ok) << read.error;
}

TEST_F(ApiFetch, CookiesKeptAcrossRequests) {
  // device login sets a session cookie; later requests carry it without any key
  Outcome login = fetch({{"method", "POST"}, {"path", "/api/auth/device-login"},
                         {"body", R"({"email":"ada@example.org","password":"pw","label":"Desktop"})"},
                         {"headers", {{"content-type", "application/json"}}}});
  ASSERT_TRUE(login.ok) << login.error;
  ASSERT_EQ(login.value["status"], 200);
  Outcome me = fetch({{"method", "GET"}, {"path", "/api/auth/me"}});
  ASSERT_TRUE(me.ok) << me.error;
  EXPECT_EQ(me.value["status"], 200);
  // value() with an empty default makes a missing cookie fail this check instead of throwing.
  EXPECT_NE(dbl().log().at(1)["headers"].value("cookie", "").find("ov_session="), std::string::npos);
  // a request on another connection, made while the first one is busy, sees the same store
  dbl().fault({{"path", "/api/auth/me"}, {"delayMs", 300}});
  auto busy = std::async(std::launch::async, [&] { return fetch({{"method", "GET"}, {"path", "/api/auth/me"}}); });
  // The login, the first read and the delayed read make three. Waiting for the third makes sure
  // its connection is busy, so the next request cannot simply reuse it.
  ASSERT_TRUE(dbl_sees(3)) << "the first request never reached the double";
  ASSERT_EQ(dbl().log().size(), 3u);
  Outcome meanwhile = fetch({{"method", "GET"}, {"path", "/api/auth/me"}});
  EXPECT_EQ(meanwhile.value["status"], 200);
  EXPECT_EQ(busy.get().value["status"], 200);
  // a second client has a store of its own
  ov::AppState other;
  other.api_client = ov::net::build_http_client("x");
  // This calls api_fetch directly with a filled-in request, skipping the JSON arguments. The 401
  // shows that the session cookie belongs to the client that logged in, not to the process.
  Outcome stranger = ov::api_fetch(other, {"GET", "/api/auth/me", std::nullopt, std::nullopt});
  EXPECT_EQ(stranger.value["status"], 401);
}

TEST_F(ApiFetch, RedirectToAnotherHostCarriesNeitherKeyNorCookies) {
  ASSERT_TRUE(fetch({{"method", "POST"}, {"path", "/api/auth/device-login"},
                     {"body", R"({"email":"ada@example.org","password":"pw"})"}})
                  .ok);
  std::string key = dbl().issue_key("ada@example.org");
  hold_key(key);
  // 127.0.0.1 and localhost are different hosts, though the same double answers both
  dbl().fault({{"path", "/api/auth/me"}, {"status", 302},
               {"headers", {{"location", "http://localhost:" + dbl().port() + "/api/me-elsewhere"}}}});
  Outcome o = fetch({{"method", "GET"}, {"path", "/api/auth/me"}, {"headers", {{"x-keep", "1"}}}});
  ASSERT_TRUE(o.ok) << o.error;
  // The 404 comes from the redirect target, which shows that the redirect was followed and not
  // handed to the page as a 302.
  EXPECT_EQ(o.value["status"], 404);
  json log = dbl().log();
  // The entries are the login, the request that was redirected and the request to the new host.
  // Issuing the key is a control call and leaves no entry.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1]["authorization"], "Bearer " + key);
  EXPECT_TRUE(log[1]["headers"].contains("cookie"));
  EXPECT_EQ(log[2]["path"], "/api/me-elsewhere");
  EXPECT_EQ(log[2]["headers"]["host"], "localhost:" + dbl().port());
  EXPECT_TRUE(log[2]["authorization"].is_null());
  EXPECT_FALSE(log[2]["headers"].contains("cookie"));
  // Ordinary page headers still follow to the other host; the key and the cookies are what is held
  // back.
  EXPECT_EQ(log[2]["headers"]["x-keep"], "1");
}

TEST_F(ApiFetch, RedirectOnTheSameOriginKeepsTheKey) {
  std::string key = dbl().issue_key("ada@example.org");
  hold_key(key);
  dbl().fault({{"path", "/api/old-me"}, {"status", 303}, {"headers", {{"location", "/api/auth/me"}}}});
  Outcome o = fetch({{"method", "POST"}, {"path", "/api/old-me"}, {"body", "{}"},
                     {"headers", {{"content-type", "application/json"}}}});
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.value["status"], 200);
  json log = dbl().log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["method"], "GET");  // 303 turns the POST into a GET without its body
  EXPECT_EQ(log[1]["body"], "");
  EXPECT_EQ(log[1]["authorization"], "Bearer " + key);

  // 307 keeps the method and the target is the same path, so each hop meets the fault again. The
  // repeat count has to exceed the client's redirect limit, otherwise the loop would run out and
  // end in an ordinary answer.
  dbl().fault({{"path", "/api/loop"}, {"status", 307}, {"headers", {{"location", "/api/loop"}}}, {"times", 20}});
  Outcome loop = fetch({{"method", "GET"}, {"path", "/api/loop"}});
  EXPECT_FALSE(loop.ok);
  EXPECT_NE(loop.error.find("too many redirects"), std::string::npos) << loop.error;
}

TEST_F(ApiFetch, BaseMustBeHttpsOrLoopback) {
  // A key is held so that the refusal has something to protect, and so that the error text can be
  // checked for not repeating it. Names under .invalid are reserved and do not resolve.
  hold_key("k-secret");
  set_base("http://account.invalid");
  Outcome plain = fetch({{"method", "GET"}, {"path", "/api/auth/me"}});
  EXPECT_FALSE(plain.ok);
  EXPECT_NE(plain.error.find("must use https"), std::string::npos) << plain.error;
  EXPECT_EQ(plain.error.find("k-secret"), std::string::npos);

  // loopback spellings are accepted (and reach the double)
  for (std::string base : {"http://localhost:" + dbl().port(), "http://127.0.0.1:" + dbl().port()}) {
    set_base(base);
    Outcome o = fetch({{"method", "GET"}, {"path", "/api/auth/me"}});
    EXPECT_TRUE(o.ok) << base << ": " << o.error;
  }
  EXPECT_EQ(dbl().log().size(), 2u);

  // a base without a scheme fails with the client's error
  set_base("127.0.0.1:" + dbl().port());
  Outcome bare = fetch({{"method", "GET"}, {"path", "/api/auth/me"}});
  EXPECT_FALSE(bare.ok);
  // rfind with position 0 tests for a prefix: the message must begin with the base as it was
  // given, without a scheme added.
  EXPECT_EQ(bare.error.rfind("error sending request for url (127.0.0.1:", 0), 0u) << bare.error;
  // https to a server that speaks plain http: the client's TLS error, still a failure
  set_base("https://127.0.0.1:" + dbl().port());
  // Credentials may go to this base, since it is https, so the failure comes from the TLS
  // handshake and not from the base check.
  Outcome tls = fetch({{"method", "GET"}, {"path", "/api/auth/me"}});
  EXPECT_FALSE(tls.ok);
}

TEST_F(ApiFetch, TwoRequestsAtOnceEachGetTheirOwnAnswer) {
  // The delay keeps the slow reply open while the other request runs on the same client. Different
  // statuses, 202 and 401, would expose answers that were swapped. Either request may arrive
  // first, so nothing needs to wait for the log.
  dbl().fault({{"path", "/api/slow"}, {"delayMs", 300}, {"status", 202}, {"body", "slow"}});
  auto slow = std::async(std::launch::async, [&] { return fetch({{"method", "GET"}, {"path", "/api/slow"}}); });
  Outcome fast = fetch({{"method", "GET"}, {"path", "/api/auth/me"}});
  Outcome s = slow.get();
  ASSERT_TRUE(fast.ok && s.ok) << fast.error << s.error;
  EXPECT_EQ(fast.value["status"], 401);
  EXPECT_EQ(s.value["status"], 202);
  EXPECT_EQ(s.value["body"], "slow");
}

TEST_F(ApiFetch, AHungServiceAnswersAnErrorByTheDeadline) {
  dbl().fault({{"path", "/api/auth/me"}, {"hang", true}});
  ov::ApiFetchOptions options;
  // The short deadline replaces the default, so the test takes about 300 ms instead of a minute.
  // The error text names the deadline that was actually used.
  options.deadline = std::chrono::milliseconds(300);
  Outcome o = ov::run_api_fetch(fetch_call({{"req", {{"method", "GET"}, {"path", "/api/auth/me"}}}}), state_, options);
  ASSERT_FALSE(o.ok);
  EXPECT_EQ(o.error, "error sending request for url (" + dbl().url() +
                         "/api/auth/me): the account service did not answer within 300 ms");
  EXPECT_EQ(ov::kApiFetchDeadline, std::chrono::seconds(60)) << "the deadline every proxied request gets";
}

TEST_F(ApiFetch, APagesAbortEndsTheNativeRequest) {
  // The fault covers two requests, so the second one would also hang if it were ever sent.
  dbl().fault({{"path", "/api/auth/me"}, {"hang", true}, {"times", 2}});
  // The ticket travels beside req in the arguments. Together with the window it names the request
  // for a later abort, so both must be set.
  auto call = [&](const char* ticket) {
    ov::Invocation inv = fetch_call({{"req", {{"method", "GET"}, {"path", "/api/auth/me"}}}, {"ticket", ticket}});
    inv.window = "main";
    return inv;
  };
  // Aborted while it waits on the service.
  auto hung = std::async(std::launch::async, [&] { return ov::run_api_fetch(call("t-1"), state_); });
  // The request has to be waiting on the service before the abort. Otherwise this would exercise
  // the case of an abort that comes first, which is tested further down.
  ASSERT_TRUE(dbl_sees(1));
  state_.api_aborts.abort("overlay", "t-1");  // another window's abort of the same name: nothing
  // A timeout is the wanted result here: the request is still running after the other window's
  // abort.
  EXPECT_EQ(hung.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  state_.api_aborts.abort("main", "t-1");
  ASSERT_EQ(hung.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the abort ended the request";
  Outcome o = hung.get();
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.error.find("the request was cancelled"), std::string::npos) << o.error;

  // Aborted before its task started: it never waits on the service.
  state_.api_aborts.abort("main", "t-2");
  // The abort came before the request, so it must have been remembered under its window and ticket
  // for this call to find it.
  Outcome early = ov::run_api_fetch(call("t-2"), state_);
  EXPECT_FALSE(early.ok);
  EXPECT_NE(early.error.find("the request was cancelled"), std::string::npos) << early.error;
  // The one entry is the first request; the second ended without being sent.
  EXPECT_EQ(dbl().log().size(), 1u);
}

TEST_F(ApiFetch, PastThePerWindowLimitARequestIsAnsweredAtOnceWithoutBeingSent) {
  constexpr std::size_t limit = ov::ApiInFlight::kPerWindow;
  // The fault lasts for exactly as many requests as one window may have open, so each of them
  // stays waiting and holds its place.
  dbl().fault({{"path", "/api/slow"}, {"hang", true}, {"times", static_cast<int>(limit)}});
  auto from = [&](const char* window, const char* path) {
    ov::Invocation inv = fetch_call({{"req", {{"method", "GET"}, {"path", path}}}});
    inv.window = window;
    return inv;
  };
  std::vector<std::future<Outcome>> hung;
  // Each call blocks until it is answered, so each needs a thread of its own. The window's places
  // are all taken once the double has logged every one of them.
  for (std::size_t i = 0; i < limit; ++i)
    hung.push_back(std::async(std::launch::async, [&] { return ov::run_api_fetch(from("main", "/api/slow"), state_); }));
  ASSERT_TRUE(dbl_sees(limit));

  // This runs on the test's own thread: if the request were queued instead of refused, the test
  // would block here.
  Outcome refused = ov::run_api_fetch(from("main", "/api/auth/me"), state_);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "too many account-service requests at once: " + std::to_string(limit) +
                               " are waiting for an answer already");
  EXPECT_EQ(dbl().log().size(), limit) << "the refused request was not sent";
  Outcome other = ov::run_api_fetch(from("overlay", "/api/auth/me"), state_);
  ASSERT_TRUE(other.ok) << "another window has places of its own: " << other.error;

  // The release must come before the get calls, because the held requests would otherwise last
  // until their deadline. Collecting every result first makes sure the places are free again when
  // the next request asks for one.
  dbl().release();
  for (auto& h : hung) h.get();
  Outcome again = ov::run_api_fetch(from("main", "/api/auth/me"), state_);
  EXPECT_TRUE(again.ok) << "places come back as requests end: " << again.error;
}

TEST_F(ApiFetch, BaseUrlCommandAnswersTheBase) {
  // Nothing is sent to this host; the test just reads the base back. With the variable removed, a
  // built-in base takes over, and it has to be https.
  set_base("https://staging.example");
  EXPECT_EQ(ov::api_base(), "https://staging.example");
  unsetenv("KV_API_BASE");
  EXPECT_EQ(ov::api_base().rfind("https://", 0), 0u);
}

}  // namespace
