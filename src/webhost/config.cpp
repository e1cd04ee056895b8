/*
 * Reads the application's configuration from JSON and answers questions about it: which window has
 * a label, what that window may do, and what the content security policy says. Parsing is all or
 * nothing, since an exception anywhere becomes a failed result and the partly filled configuration
 * is dropped. The permission checks go through the lookup by label and refuse whatever is not
 * listed.
 */
#include "config.h"

#include <nlohmann/json.hpp>

namespace webhost {

// The pointer leads into the configuration's own list, so it lasts only as long as that list is
// unchanged.
const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

const WindowPermissions* AppConfig::permissions_for(std::string_view label) const {
  for (const auto& [l, p] : permissions)
    if (l == label) return &p;
  return nullptr;
}

Result<AppConfig> parse_config(std::string_view json_text) {
  try {
    // The ordered type keeps members as written, so the policy's directives come out in the order
    // of the file.
    auto j = nlohmann::ordered_json::parse(json_text);
    AppConfig c;
    // Members read with at() are required and throw when missing. Those read with value() fall
    // back to the default only when absent; a present member of the wrong type, null included,
    // still throws.
    c.product_name = j.at("productName").get<std::string>();
    c.version = j.at("version").get<std::string>();
    c.identifier = j.at("identifier").get<std::string>();
    c.description = j.value("description", "");
    for (const auto& w : j.at("windows")) {
      WindowConfig wc;
      wc.label = w.at("label").get<std::string>();
      wc.url = w.at("url").get<std::string>();
      wc.title = w.at("title").get<std::string>();
      wc.width = w.at("width").get<double>();
      wc.height = w.at("height").get<double>();
      wc.min_width = w.value("minWidth", 0.0);
      wc.min_height = w.value("minHeight", 0.0);
      wc.visible = w.value("visible", true);
      wc.focus = w.value("focus", true);
      wc.background = w.value("backgroundColor", "");
      wc.external_links = w.value("externalLinks", false);
      c.windows.push_back(std::move(wc));
    }
    for (const auto& [name, sources] : j.at("security").at("csp").items())
      c.csp.emplace_back(name, sources.get<std::string>());
    for (const auto& [label, p] : j.at("permissions").items()) {
      WindowPermissions wp;
      for (const auto& cmd : p.value("commands", nlohmann::ordered_json::array())) wp.commands.insert(cmd.get<std::string>());
      for (const auto& f : p.value("framework", nlohmann::ordered_json::array())) wp.facilities.insert(f.get<std::string>());
      c.permissions.emplace_back(label, std::move(wp));
    }
    // The whole section is optional; without it no endpoints are added.
    if (j.contains("updater")) {
      for (const auto& e : j["updater"].value("endpoints", nlohmann::ordered_json::array()))
        c.update_endpoints.push_back(e.get<std::string>());
      c.update_pubkey = j["updater"].value("pubkey", "");
    }
    return c;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

std::string csp_text_with_script_hashes(const AppConfig& config, const std::vector<std::string>& hashes) {
  std::string out;
  for (const auto& [name, sources] : config.csp) {
    if (!out.empty()) out += "; ";
    out += name;
    out += ' ';
    out += sources;
    // Each hash is appended after a space exactly as given, so it must already be a complete
    // source expression, quotes included. Other directives stay unchanged.
    if (name == "script-src")
      for (const auto& h : hashes) out += ' ' + h;
  }
  return out;
}

std::string csp_text(const AppConfig& config) { return csp_text_with_script_hashes(config, {}); }

std::string permission_id(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  id += '-';
  // Underscores become hyphens: prefix "allow" and command "open_file" give "allow-open-file".
  for (char ch : command) id += ch == '_' ? '-' : ch;
  return id;
}

bool may_call_command(const AppConfig& config, std::string_view label, std::string_view command) {
  const WindowPermissions* p = config.permissions_for(label);
  // A label without a permissions entry gives null and so may call nothing. The name is compared
  // as written, underscores included, not in its hyphenated form.
  return p && p->commands.count(std::string(command));
}

bool may_use_facility(const AppConfig& config, std::string_view label, std::string_view facility) {
  const WindowPermissions* p = config.permissions_for(label);
  return p && p->facilities.count(std::string(facility));
}

}  // namespace webhost
