// One command request from a page, and the answer it gets.
#pragma once

#include "common/result.h"
#include "webhost/command_request.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

using Invocation = webhost::CommandRequest;
using Outcome = webhost::Reply;

// Argument readers: the value, or the exact error text the command fails with.
ov::Result<std::string> read_text(const Invocation& inv, std::string_view key);
ov::Result<bool> read_bool(const Invocation& inv, std::string_view key);
ov::Result<double> read_number(const Invocation& inv, std::string_view key);
ov::Result<nlohmann::json> read_json(const Invocation& inv, std::string_view key);
// The stored JSON of `key`, which lives as long as `inv`; refused when the page's message gave
// `key`, or a key inside its value, twice.
ov::Result<const nlohmann::json*> lookup_arg(const Invocation& inv, std::string_view key);
// A value of a record kind: `decode(json, out)` fills the record or returns the reason it cannot.
template <typename T, typename Decode>
ov::Result<T> read_record(const Invocation& inv, std::string_view key, Decode decode);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

template <typename T, typename Decode>
ov::Result<T> read_record(const Invocation& inv, std::string_view key, Decode decode) {
  auto v = lookup_arg(inv, key);
  if (!v) return ov::fail(v.error());
  T out;
  std::optional<std::string> reason = decode(*v.value(), out);
  if (reason) return ov::fail(invalid_args(key, inv.command, *reason));
  return out;
}

// Describes a JSON value the way the wrong-kind reasons quote it: integer `5`, string "x", ...
std::string describe_json_value(const nlohmann::json& v);
// "invalid type: {what}, expected {expected}"
std::string wrong_kind(const nlohmann::json& v, std::string_view expected);

}  // namespace ov
