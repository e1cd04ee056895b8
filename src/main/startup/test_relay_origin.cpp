/*
 * Points a test build's pages at another relay by swapping the built-in origin for one taken from
 * the environment. The content policy is edited at once, while the script with the build facts is
 * edited by a hook left in `hooks`; both need the same origin, or the policy would block the
 * pages' connection.
 */
#ifdef OV_TEST_HOOKS
#include "startup/test_relay_origin.h"

#include "build_config.h"

#include <cstdlib>
#include <regex>

namespace ov {
namespace {

// Goes on behind the inserted text, so a `to` that contains `from` is not replaced again. `from`
// must not be empty.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::optional<std::string> test_relay_origin_from_env() {
  const char* value = std::getenv("OV_TEST_VOICE_RELAY_ORIGIN");
  if (!value || !*value) return std::nullopt;
  static const std::regex origin(R"(^wss?://[A-Za-z0-9.\-\[\]:]+$)");
  if (!std::regex_match(value, origin)) return std::nullopt;
  return std::string(value);
}

void use_test_relay_origin(webhost::AppConfig& config, webhost::AppHooks& hooks, const std::string& origin) {
  const std::string built = OV_VOICE_RELAY_ORIGIN;
  for (auto& [directive, sources] : config.csp) replace_all(sources, built, origin);
  // The strings are captured by value because the hook outlives this call.
  hooks.rewrite_asset = [built, origin](const std::string& key, std::vector<unsigned char>& bytes) {
    if (key != "/js/build-facts.js") return;
    std::string text(bytes.begin(), bytes.end());
    replace_all(text, built + "/", origin + "/");
    bytes.assign(text.begin(), text.end());
  };
}

}  // namespace ov

#endif  // OV_TEST_HOOKS
