#include "command.h"

#include <gtest/gtest.h>

using nlohmann::json;
using ov::Invocation;

namespace {

Invocation call(const char* command, json args) {
  Invocation inv;
  inv.command = command;
  inv.args = std::move(args);
  return inv;
}

struct TextCase {
  json args;
  const char* error;  // nullptr: read succeeds
};

TEST(CommandArgs, TextArgumentErrors) {
  const TextCase cases[] = {
      {json{{"path", "/help"}}, nullptr},
      {json::object(), "invalid args `path` for command `open_external`: command open_external missing required key path"},
      {json{{"path", 5}}, "invalid args `path` for command `open_external`: invalid type: integer `5`, expected a string"},
      {json{{"path", true}}, "invalid args `path` for command `open_external`: invalid type: boolean `true`, expected a string"},
      {json{{"path", nullptr}}, "invalid args `path` for command `open_external`: invalid type: null, expected a string"},
      {json{{"path", json::array()}}, "invalid args `path` for command `open_external`: invalid type: sequence, expected a string"},
      {json{{"Path", "/help"}}, "invalid args `path` for command `open_external`: command open_external missing required key path"},
  };
  for (const auto& c : cases) {
    Invocation inv = call("open_external", c.args);
    std::string out;
    auto err = ov::read_text(inv, "path", out);
    if (c.error) {
      ASSERT_TRUE(err.has_value()) << c.args.dump();
      EXPECT_EQ(*err, c.error);
    } else {
      EXPECT_FALSE(err.has_value()) << *err;
      EXPECT_EQ(out, "/help");
    }
  }
}

TEST(CommandArgs, NumberAndBooleanKinds) {
  double width = 0;
  EXPECT_FALSE(ov::read_number(call("overlay_set_size", {{"width", 640}}), "width", width));
  EXPECT_EQ(width, 640);
  EXPECT_FALSE(ov::read_number(call("overlay_set_size", {{"width", 640.5}}), "width", width));
  EXPECT_EQ(width, 640.5);
  auto err = ov::read_number(call("overlay_set_size", {{"width", "640"}}), "width", width);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "invalid args `width` for command `overlay_set_size`: invalid type: string \"640\", expected f64");

  bool on = false;
  EXPECT_FALSE(ov::read_bool(call("set_keep_awake", {{"on", true}}), "on", on));
  EXPECT_TRUE(on);
  err = ov::read_bool(call("set_keep_awake", {{"on", 1}}), "on", on);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, "invalid args `on` for command `set_keep_awake`: invalid type: integer `1`, expected a boolean");
}

TEST(CommandArgs, RawPayloadWhereNamedArgumentsAreExpected) {
  Invocation inv = call("kv_log", json::object());
  inv.raw_payload = true;
  std::string out;
  auto err = ov::read_text(inv, "level", out);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err,
            "invalid args `level` for command `kv_log`: command kv_log expected a value for key level but the IPC "
            "call used a bytes payload");
}

TEST(CommandArgs, AnyJsonValueIsTakenAsIs) {
  json out;
  EXPECT_FALSE(ov::read_json(call("diag_event", {{"fields", {{"a", 1}}}}), "fields", out));
  EXPECT_EQ(out, (json{{"a", 1}}));
  EXPECT_TRUE(ov::read_json(call("diag_event", json::object()), "fields", out));
}

}  // namespace
