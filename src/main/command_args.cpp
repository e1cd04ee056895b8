/*
 * Reads typed arguments out of a command request and words the errors for those that are missing
 * or of the wrong kind. Each reader goes through lookup_arg, checks the JSON kind, and fills its
 * output only on success. Errors are returned as text wrapped by invalid_args, so they name both
 * the key and the command.
 */
#include "command.h"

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

// dump() supplies the quotes and escapes for strings, so the text abc reads string "abc", while 5
// reads integer `5` and 1.5 reads floating point `1.5`. Arrays and objects are named by kind only,
// without their contents.
std::string describe_json_value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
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

std::optional<std::string> lookup_arg(const Invocation& inv, std::string_view key, const nlohmann::json*& value) {
  // Tested first, because a bytes payload has no named arguments to search, whatever the key.
  if (inv.raw_payload) {
    return invalid_args(key, inv.command,
                        "command " + inv.command + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload");
  }
  // Arguments that are not a JSON object are reported the same way as a missing key.
  if (inv.args.is_object()) {
    auto it = inv.args.find(std::string(key));
    if (it != inv.args.end()) {
      // Points into the request itself without copying, so the pointer is good only while inv
      // lives and its arguments stay unchanged.
      value = &*it;
      return std::nullopt;
    }
  }
  return invalid_args(key, inv.command, "command " + inv.command + " missing required key " + std::string(key));
}

std::optional<std::string> read_text(const Invocation& inv, std::string_view key, std::string& out) {
  const nlohmann::json* v = nullptr;
  if (auto err = lookup_arg(inv, key, v)) return err;
  if (!v->is_string()) return invalid_args(key, inv.command, wrong_kind(*v, "a string"));
  out = v->get<std::string>();
  return std::nullopt;
}

std::optional<std::string> read_bool(const Invocation& inv, std::string_view key, bool& out) {
  const nlohmann::json* v = nullptr;
  if (auto err = lookup_arg(inv, key, v)) return err;
  // Nothing is converted: 1 and "true" are both refused.
  if (!v->is_boolean()) return invalid_args(key, inv.command, wrong_kind(*v, "a boolean"));
  out = v->get<bool>();
  return std::nullopt;
}

std::optional<std::string> read_number(const Invocation& inv, std::string_view key, double& out) {
  const nlohmann::json* v = nullptr;
  if (auto err = lookup_arg(inv, key, v)) return err;
  // Integers pass as well as fractions, so 5 is read as 5.0; whole numbers beyond 2^53 may lose
  // their last digits in a double.
  if (!v->is_number()) return invalid_args(key, inv.command, wrong_kind(*v, "f64"));
  out = v->get<double>();
  return std::nullopt;
}

std::optional<std::string> read_json(const Invocation& inv, std::string_view key, nlohmann::json& out) {
  const nlohmann::json* v = nullptr;
  if (auto err = lookup_arg(inv, key, v)) return err;
  // Takes a value of any kind, including an explicit null; only an absent key or a bytes payload
  // is an error.
  out = *v;
  return std::nullopt;
}

}  // namespace ov
