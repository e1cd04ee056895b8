/*
 * Feeds raw message text to read_channel_message together with a token predicate and checks what
 * comes back. A successful read yields the command name, its arguments and the paths of repeated
 * argument keys; a failed one yields a refusal text that is compared whole. Cases built with
 * with_token carry the accepted token, so they get past the token check and exercise the later
 * ones. Each table row picks its branch by whether the expected error is empty.
 */
#include "webhost/channel_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

const char* kToken = "0123456789abcdef0123456789abcdef";
const char* kRefused = "commands are answered only for the window's own page";
const char* kNotJson = "malformed command message: not readable as JSON";
const char* kNotObject = "malformed command message: not a JSON object";
const char* kNoName = "malformed command message: the command name must be a string";
const char* kTwice = "malformed command message: a key is given twice";

// Compares contents, not pointers, because string_view's operator== converts kToken. The prefix
// "0123" is therefore not accepted.
bool own(std::string_view token) { return token == kToken; }

// Splices fields in as raw JSON members, without escaping or merging, which is what lets a case
// repeat a key. An empty string also drops the comma, so with_token("") is a valid object holding
// the token alone.
std::string with_token(const std::string& fields) {
  return std::string("{\"token\":\"") + kToken + "\"" + (fields.empty() ? "" : "," + fields) + "}";
}

}  // namespace

// Every message the web view hands over gets an answer: the command, or the words the page is
// sent back.
TEST(ChannelMessage, EveryMessageIsReadOrRefusedWithItsReason) {
  struct Case {
    std::optional<std::string> json;
    std::string error;  // empty: read
    std::string cmd;
    std::string args;
  };
  // The rows follow the order of the checks: readable JSON, then an object, then the token, then
  // the name. A numeric token gets the same refusal as an absent one. Omitted args are expected as
  // "{}", while a given array such as [1] is passed on unchanged.
  const Case cases[] = {
      {std::nullopt, kNotJson, "", ""},
      {std::string(""), kNotJson, "", ""},
      {std::string("{\"cmd\":"), kNotJson, "", ""},
      {std::string("null"), kNotObject, "", ""},
      {std::string("\"app_version\""), kNotObject, "", ""},
      {std::string("[1,2]"), kNotObject, "", ""},
      {std::string("12"), kNotObject, "", ""},
      {std::string("{\"cmd\":\"app_version\"}"), kRefused, "", ""},
      {std::string("{\"cmd\":\"app_version\",\"token\":7}"), kRefused, "", ""},
      {std::string("{\"cmd\":\"app_version\",\"token\":\"0123\"}"), kRefused, "", ""},
      {with_token(""), kNoName, "", ""},
      {with_token("\"cmd\":5"), kNoName, "", ""},
      {with_token("\"cmd\":null"), kNoName, "", ""},
      {with_token("\"cmd\":{\"name\":\"app_version\"}"), kNoName, "", ""},
      {with_token("\"cmd\":[\"app_version\"]"), kNoName, "", ""},
      {with_token("\"cmd\":\"app_version\""), "", "app_version", "{}"},
      {with_token("\"cmd\":\"kv_log\",\"args\":{\"level\":\"info\"}"), "", "kv_log", "{\"level\":\"info\"}"},
      {with_token("\"cmd\":\"event:listen\",\"args\":[1]"), "", "event:listen", "[1]"},
  };
  for (const auto& c : cases) {
    auto read = webhost::read_channel_message(c.json, own);
    std::string shown = c.json.value_or("(none)");
    if (c.error.empty()) {
      // ASSERT leaves the whole test, so value() below is not reached after a failed read;
      // read.error() is evaluated only when the assertion fails.
      ASSERT_TRUE(read) << shown << ": " << read.error();
      EXPECT_EQ(read.value().cmd, c.cmd) << shown;
      EXPECT_EQ(read.value().args.dump(), c.args) << shown;
    } else {
      ASSERT_FALSE(read) << shown;
      EXPECT_EQ(read.error(), c.error) << shown;
    }
  }
}

// A key given twice is never settled silently by taking one of the two: in the message itself
// it is refused, inside the arguments its place is kept for the command's argument readers.
TEST(ChannelMessage, KeysGivenTwice) {
  struct Case {
    std::string json;
    std::string error;  // empty: read
    // JSON Pointers relative to args: "/r/1/k" is key k in the second element of r, and a slash
    // inside a key is written ~1, so "a/b" under s becomes "/s/a~1b".
    std::vector<std::string> repeated;
  };
  const Case cases[] = {
      {with_token("\"cmd\":\"app_version\",\"cmd\":\"kv_log\""), kTwice, {}},
      {with_token("\"cmd\":\"app_version\",\"token\":\"x\""), kTwice, {}},
      {with_token("\"cmd\":\"x\",\"args\":{},\"args\":{\"a\":1}"), kTwice, {}},
      {with_token("\"cmd\":\"x\",\"args\":{\"a\":1,\"b\":{\"a\":2}}"), "", {}},
      {with_token("\"cmd\":\"x\",\"args\":{\"a\":1,\"a\":2}"), "", {"/a"}},
      {with_token("\"cmd\":\"x\",\"args\":{\"req\":{\"method\":\"GET\",\"path\":\"/a\",\"path\":\"/b\"}}"), "",
       {"/req/path"}},
      {with_token("\"cmd\":\"x\",\"args\":{\"r\":[{\"k\":1},{\"k\":1,\"k\":2}],\"s\":{\"a/b\":1,\"a/b\":2}}"), "",
       {"/r/1/k", "/s/a~1b"}},
  };
  for (const auto& c : cases) {
    auto read = webhost::read_channel_message(c.json, own);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.json << ": " << read.error();
      // Vector equality also fixes the order of the paths, here the order in which the repeats
      // occur in the text.
      EXPECT_EQ(read.value().repeated_keys, c.repeated) << c.json;
    } else {
      ASSERT_FALSE(read) << c.json;
      EXPECT_EQ(read.error(), c.error) << c.json;
    }
  }
}
