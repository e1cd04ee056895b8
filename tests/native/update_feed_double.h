// Runs the update-feed double (tests/doubles/update-feed/cli.js) for native tests and talks to
// its control surface.
#pragma once

#include "node_double.h"

#include <string>

namespace ovtest {

class UpdateFeedDouble : public NodeDouble {
 public:
  UpdateFeedDouble() : NodeDouble("update-feed double", "update-feed/cli.js") {}

  std::string manifest_url() const { return url() + "/latest.json"; }

  void reset() { call("POST", "/reset"); }
  // {version, entries, signedVersion, key: "good"|"other", tamper, truncateSigned, prehashed, platform}
  void publish(const nlohmann::json& spec) { call("POST", "/release", spec); }
  void faults(const nlohmann::json& spec) { call("POST", "/faults", spec); }
  nlohmann::json log() { return call("GET", "/log"); }
  std::string pubkey(const std::string& which = "good") { return call("GET", "/pubkey")[which]; }
};

}  // namespace ovtest
