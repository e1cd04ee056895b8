/*
 * Turns the JSON arguments of a page's request into typed values for the command functions, or
 * into the exact error text a command fails with. The readers share one path: lookup_arg finds the
 * stored value, and the reader checks its JSON kind before copying it out, except read_json, which
 * takes any kind. An error from the lookup is passed on as it is, since it already names the key
 * and command; a wrong kind is wrapped in the reader.
 */
#include "commands/command.h"

namespace ov {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string s = "invalid args `";
  s += key;
  s += "` for command `";
  s += command;
  s += "`: ";
  s += reason;
  return s;
}

std::string describe_json_value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // dump() supplies the quotes and escapes, so a line break inside the text appears as \n and
    // the reason stays on one line.
    case nlohmann::json::value_t::string: return "string " + v.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

std::string wrong_kind(const nlohmann::json& v, std::string_view expected) {
  std::string s = "invalid type: " + describe_json_value(v) + ", expected ";
  s += expected;
  return s;
}

namespace {

// The last key of a JSON pointer, unescaped.
std::string pointer_key(const std::string& pointer) {
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole text counts as the key.
  std::string segment = pointer.substr(pointer.rfind('/') + 1), out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '~' && i + 1 < segment.size()) {
      // Stepping past the digit decodes each escape once: "a~1b" gives "a/b", and "~01" gives
      // "~1", not a slash.
      out += segment[++i] == '1' ? '/' : '~';
    } else {
      out += segment[i];
    }
  }
  return out;
}

}  // namespace

ov::Result<const nlohmann::json*> lookup_arg(const Invocation& inv, std::string_view key) {
  // Tested before anything else, so that with a bytes payload each key fails with this reason and
  // not as a missing key.
  if (inv.raw_payload) {
    return ov::fail(invalid_args(key, inv.command,
                                 "command " + inv.command + " expected a value for key " + std::string(key) +
                                     " but the IPC call used a bytes payload"));
  }
  const std::string place = "/" + std::string(key);
  for (const std::string& at : inv.repeated_keys) {
    // A repeat counts at the key itself or anywhere below it. The added slash keeps "/fieldset"
    // from matching the key "field".
    if (at != place && at.rfind(place + "/", 0) != 0) continue;
    return ov::fail(invalid_args(key, inv.command, "duplicate field `" + pointer_key(at) + "`"));
  }
  // Arguments that are no object end in the missing-key error. A key present with null counts as
  // found, so read_text answers "invalid type: null, expected a string" for it.
  if (inv.args.is_object()) {
    auto it = inv.args.find(std::string(key));
    if (it != inv.args.end()) return &*it;
  }
  return ov::fail(invalid_args(key, inv.command, "command " + inv.command + " missing required key " + std::string(key)));
}

ov::Result<std::string> read_text(const Invocation& inv, std::string_view key) {
  auto v = lookup_arg(inv, key);
  if (!v) return ov::fail(v.error());
  if (!v.value()->is_string()) return ov::fail(invalid_args(key, inv.command, wrong_kind(*v.value(), "a string")));
  return v.value()->get<std::string>();
}

ov::Result<bool> read_bool(const Invocation& inv, std::string_view key) {
  auto v = lookup_arg(inv, key);
  if (!v) return ov::fail(v.error());
  if (!v.value()->is_boolean()) return ov::fail(invalid_args(key, inv.command, wrong_kind(*v.value(), "a boolean")));
  return v.value()->get<bool>();
}

ov::Result<double> read_number(const Invocation& inv, std::string_view key) {
  auto v = lookup_arg(inv, key);
  if (!v) return ov::fail(v.error());
  // Integers pass as well as floating point values: 5 is read as 5.0.
  if (!v.value()->is_number()) return ov::fail(invalid_args(key, inv.command, wrong_kind(*v.value(), "f64")));
  return v.value()->get<double>();
}

ov::Result<nlohmann::json> read_json(const Invocation& inv, std::string_view key) {
  auto v = lookup_arg(inv, key);
  if (!v) return ov::fail(v.error());
  return *v.value();
}

}  // namespace ov
