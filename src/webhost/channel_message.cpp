#include "channel_message.h"

namespace webhost {

Result<ChannelMessage> read_channel_message(const std::optional<std::string>& json,
                                            const std::function<bool(std::string_view token)>& own_token) {
  nlohmann::json message = json ? nlohmann::json::parse(*json, nullptr, false) : nlohmann::json();
  if (!json || message.is_discarded()) return fail("malformed command message: not readable as JSON");
  if (!message.is_object()) return fail("malformed command message: not a JSON object");
  auto token = message.find("token");
  if (token == message.end() || !token->is_string() || !own_token(token->get_ref<const std::string&>()))
    return fail("commands are answered only for the window's own page");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string())
    return fail("malformed command message: the command name must be a string");
  ChannelMessage out;
  out.cmd = cmd->get<std::string>();
  if (auto args = message.find("args"); args != message.end()) out.args = std::move(*args);
  return out;
}

}  // namespace webhost
