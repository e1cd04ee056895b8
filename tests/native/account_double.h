// Runs the account-service double (tests/doubles/account-service/cli.js) for native tests and
// talks to its control surface.
#pragma once

#include "node_double.h"

#include <string>

namespace ovtest {

class AccountDouble : public NodeDouble {
 public:
  AccountDouble() : NodeDouble("account double", "account-service/cli.js"), port_(url().substr(url().rfind(':') + 1)) {}

  const std::string& port() const { return port_; }

  void reset() { call("POST", "/reset"); }
  void add_user(const std::string& email, const std::string& password) {
    call("POST", "/users", {{"email", email}, {"password", password}});
  }
  std::string issue_key(const std::string& email) { return call("POST", "/keys", {{"email", email}})["key"]; }
  void fault(const nlohmann::json& spec) { call("POST", "/faults", spec); }
  nlohmann::json log() { return call("GET", "/log"); }
  void release() { call("POST", "/release"); }  // ends the replies a hang holds

 private:
  std::string port_;
};

}  // namespace ovtest
