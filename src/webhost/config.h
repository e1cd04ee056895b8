// The compiled-in application configuration: identity, windows, security policy,
// per-window permissions and the update feed.
#pragma once

#include "common/result.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webhost {

struct WindowConfig {
  std::string label;
  std::string url;  // an embedded asset, relative ("index.html")
  std::string title;
  double width = 800, height = 600;
  double min_width = 0, min_height = 0;
  bool visible = true;
  bool focus = true;
  std::string background;  // "#rrggbb" the web view shows before the page paints; empty: the default
  bool external_links = false;  // links it opens in a new window go to the system browser
};

struct WindowPermissions {
  std::set<std::string> commands;   // program commands the window may call
  std::set<std::string> facilities;  // desktop-layer facilities ("event:emit_to", "window:close", ...)
};

struct AppConfig {
  std::string product_name, version, identifier, description;
  std::vector<WindowConfig> windows;
  std::vector<std::pair<std::string, std::string>> csp;  // directive → sources, in order
  std::vector<std::pair<std::string, WindowPermissions>> permissions;
  std::vector<std::string> update_endpoints;
  std::string update_pubkey;

  const WindowConfig* window(std::string_view label) const;
  const WindowPermissions* permissions_for(std::string_view label) const;
};

// Parses the configuration text; the error says why it is not a valid configuration.
Result<AppConfig> parse_config(std::string_view json_text);

// The policy text: "directive sources" joined with "; ".
std::string csp_text(const AppConfig& config);
// The policy for an HTML page: the given script hashes appended to script-src only.
std::string csp_text_with_script_hashes(const AppConfig& config, const std::vector<std::string>& hashes);

// "allow-api-fetch" for "api_fetch".
std::string permission_id(std::string_view prefix, std::string_view command);

// Whether `label` may call the program command / desktop-layer facility.
bool may_call_command(const AppConfig& config, std::string_view label, std::string_view command);
bool may_use_facility(const AppConfig& config, std::string_view label, std::string_view facility);

}  // namespace webhost
