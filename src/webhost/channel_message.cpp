/*
 * Checks a page's message and turns it into a command request. A parser callback follows the
 * nesting of objects and arrays, because the finished JSON value keeps just one of two equal keys
 * and could not show the repeat. The checks then run in a fixed order: readable JSON, an object,
 * no repeats outside the arguments, the page token, the command name. The first that fails decides
 * the error.
 */
#include "channel_message.h"

#include <set>
#include <vector>

namespace webhost {

namespace {

// One open object or array while the message is parsed: where it sits in its parent, and for
// an object the keys it has so far.
struct OpenValue {
  // Tells whether the key or the index names this value's children.
  bool object = false;
  std::string segment;
  std::set<std::string> keys;
  std::string key;    // an object's latest key
  long index = -1;    // an array's latest element
};

std::string pointer_segment(const std::string& key) {
  std::string out;
  for (char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

// Parses the message text and notes, as JSON pointers, every key an object gives twice.
nlohmann::json parse_noting_repeats(const std::string& text, std::vector<std::string>& repeated) {
  std::vector<OpenValue> open;
  auto place_child = [&open]() -> std::string {
    if (open.empty()) return {};
    OpenValue& parent = open.back();
    // The index starts at -1 and is raised before use, so an array's first element is "0".
    return parent.object ? pointer_segment(parent.key) : std::to_string(++parent.index);
  };
  auto path_of_open = [&open] {
    std::string path;
    // Starts at 1 because the outermost value has no parent and its segment is empty.
    for (std::size_t i = 1; i < open.size(); ++i) path += "/" + open[i].segment;
    return path;
  };
  nlohmann::json::parser_callback_t note = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start: {
        OpenValue v;
        v.object = event == E::object_start;
        // Must come before the push: it reads the parent from the top of the stack, and for an
        // array also counts this element.
        v.segment = place_child();
        open.push_back(std::move(v));
        break;
      }
      case E::object_end:
      case E::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case E::key: {
        OpenValue& o = open.back();
        o.key = parsed.get<std::string>();
        // In {"args":{"a":[5,{"x":1,"x":2}]}} the second x is noted as "/args/a/1/x". A key given
        // three times is noted twice.
        if (!o.keys.insert(o.key).second) repeated.push_back(path_of_open() + "/" + pointer_segment(o.key));
        break;
      }
      case E::value:
        // Plain values open nothing, yet they take up a place in an array, so later siblings need
        // them counted.
        if (!open.empty() && !open.back().object) ++open.back().index;
        break;
    }
    return true;
  };
  // With exceptions off, a syntax error gives a discarded value, which the caller must test for
  // before using the result.
  return nlohmann::json::parse(text, note, false);
}

}  // namespace

Result<ChannelMessage> read_channel_message(const std::optional<std::string>& json,
                                            const std::function<bool(std::string_view token)>& own_token) {
  std::vector<std::string> repeated;
  nlohmann::json message = json ? parse_noting_repeats(*json, repeated) : nlohmann::json();
  if (!json || message.is_discarded()) return fail("malformed command message: not readable as JSON");
  if (!message.is_object()) return fail("malformed command message: not a JSON object");
  ChannelMessage out;
  for (const std::string& at : repeated) {
    // Only what lies inside the arguments is the command's to judge.
    if (at.rfind("/args/", 0) != 0) return fail("malformed command message: a key is given twice");
    // Dropping "/args" makes the pointer relative to the arguments: "/args/a/1/x" becomes
    // "/a/1/x".
    out.repeated_keys.push_back(at.substr(5));
  }
  auto token = message.find("token");
  if (token == message.end() || !token->is_string() || !own_token(token->get_ref<const std::string&>()))
    return fail("commands are answered only for the window's own page");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string())
    return fail("malformed command message: the command name must be a string");
  out.cmd = cmd->get<std::string>();
  // Without "args" the default empty object stays; a value of another JSON type is passed on as it
  // is.
  if (auto args = message.find("args"); args != message.end()) out.args = std::move(*args);
  return out;
}

CommandRequest to_command_request(ChannelMessage message, std::string window) {
  CommandRequest req;
  req.command = std::move(message.cmd);
  req.args = std::move(message.args);
  req.repeated_keys = std::move(message.repeated_keys);
  // The label comes from the caller, not from anything the page wrote in its message.
  req.window = std::move(window);
  return req;
}

}  // namespace webhost
