/*
 * Checks the typed readers that command handlers use to take named arguments out of an Invocation.
 * Each test builds an invocation with call, reads one key as text, number, boolean or plain JSON,
 * and looks at the value or the error. The error texts name both the argument and the command, and
 * are compared in full.
 */
#include "commands/command.h"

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
  // Key lookup is case-sensitive: "Path" gives the same missing-key error as an empty object. A
  // present null is a type error instead, so null and absent stay distinguishable.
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
    auto read = ov::read_text(inv, "path");
    if (c.error) {
      ASSERT_FALSE(read.ok()) << c.args.dump();
      EXPECT_EQ(read.error(), c.error);
    } else {
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(read.value(), "/help");
    }
  }
}

TEST(CommandArgs, NumberAndBooleanKinds) {
  // value_or(0) turns a failed read into 0, which differs from the expected 640. Integers and
  // fractions are both accepted as numbers, but the string "640" is not converted.
  EXPECT_EQ(ov::read_number(call("overlay_set_size", {{"width", 640}}), "width").value_or(0), 640);
  EXPECT_EQ(ov::read_number(call("overlay_set_size", {{"width", 640.5}}), "width").value_or(0), 640.5);
  auto width = ov::read_number(call("overlay_set_size", {{"width", "640"}}), "width");
  ASSERT_FALSE(width.ok());
  EXPECT_EQ(width.error(), "invalid args `width` for command `overlay_set_size`: invalid type: string \"640\", expected f64");

  EXPECT_TRUE(ov::read_bool(call("set_keep_awake", {{"on", true}}), "on").value_or(false));
  // No truthiness: the integer 1 is refused rather than read as true.
  auto on = ov::read_bool(call("set_keep_awake", {{"on", 1}}), "on");
  ASSERT_FALSE(on.ok());
  EXPECT_EQ(on.error(), "invalid args `on` for command `set_keep_awake`: invalid type: integer `1`, expected a boolean");
}

TEST(CommandArgs, RawPayloadWhereNamedArgumentsAreExpected) {
  Invocation inv = call("kv_log", json::object());
  // With empty args the missing-key error would fit too; expecting the bytes wording shows that
  // the payload flag takes precedence.
  inv.raw_payload = true;
  auto level = ov::read_text(inv, "level");
  ASSERT_FALSE(level.ok());
  EXPECT_EQ(level.error(),
            "invalid args `level` for command `kv_log`: command kv_log expected a value for key level but the IPC "
            "call used a bytes payload");
}

TEST(CommandArgs, AnyJsonValueIsTakenAsIs) {
  // nlohmann turns a brace list of string-keyed pairs into an object, so this argument is
  // {"fields":{"a":1}}.
  auto fields = ov::read_json(call("diag_event", {{"fields", {{"a", 1}}}}), "fields");
  ASSERT_TRUE(fields.ok()) << fields.error();
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(fields.value(), (json{{"a", 1}}));
  EXPECT_FALSE(ov::read_json(call("diag_event", json::object()), "fields").ok());
}

}  // namespace
