// A message on a window's command channel, read and checked before anything acts on it.
#pragma once

#include "common/result.h"
#include "webhost/command_request.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webhost {

struct ChannelMessage {
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
  // JSON pointers into `args` of the keys an object there gives twice (the value kept is the
  // last); a key given twice in the message itself is refused instead.
  std::vector<std::string> repeated_keys;
};

// Reads the JSON text a page sent (nullopt when the web view could not turn its value into
// JSON): an object carrying the page token `own_token` accepts, and a command name. Fails with
// the words the page gets back.
Result<ChannelMessage> read_channel_message(const std::optional<std::string>& json,
                                            const std::function<bool(std::string_view token)>& own_token);

}  // namespace webhost

namespace webhost {

// The command request a read message makes, from the window `window`.
CommandRequest to_command_request(ChannelMessage message, std::string window);

}  // namespace webhost
