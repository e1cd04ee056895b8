// One command request from a page, and the answer it gets.
#pragma once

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

// Argument readers. Each returns the exact error text when the argument cannot be read,
// or nullopt when `out` was filled.
std::optional<std::string> read_text(const Invocation& inv, std::string_view key, std::string& out);
std::optional<std::string> read_bool(const Invocation& inv, std::string_view key, bool& out);
std::optional<std::string> read_number(const Invocation& inv, std::string_view key, double& out);
std::optional<std::string> read_json(const Invocation& inv, std::string_view key, nlohmann::json& out);
// A value of a record kind: `decode` turns the JSON into the record or returns the reason.
template <typename T, typename Decode>
std::optional<std::string> read_record(const Invocation& inv, std::string_view key, T& out, Decode decode);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
// Looks up `key`; on failure returns the error text, else points `value` at the stored JSON.
std::optional<std::string> lookup_arg(const Invocation& inv, std::string_view key, const nlohmann::json*& value);

template <typename T, typename Decode>
std::optional<std::string> read_record(const Invocation& inv, std::string_view key, T& out, Decode decode) {
  const nlohmann::json* v = nullptr;
  if (auto err = lookup_arg(inv, key, v)) return err;
  std::optional<std::string> reason = decode(*v, out);
  if (reason) return invalid_args(key, inv.command, *reason);
  return std::nullopt;
}

// Describes a JSON value the way the wrong-kind reasons quote it: integer `5`, string "x", ...
std::string describe_json_value(const nlohmann::json& v);
// "invalid type: {what}, expected {expected}"
std::string wrong_kind(const nlohmann::json& v, std::string_view expected);

}  // namespace ov
