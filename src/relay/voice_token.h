// Checks the voice tokens the account service mints: B64(payload) "." B64(HMAC-SHA256), base64url
// without padding, payload {"v":1,"sub","exp","jti"}. Each token admits one connection.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "relay/token_key_file.h"

namespace relay {

struct TokenVerdict {
  bool admitted = false;
  std::string reason;  // why it was refused, in words for the reader
  std::string subject;
};

class VoiceTokenChecker {
 public:
  explicit VoiceTokenChecker(TokenKey key) : key_(key) {}
  // now: unix seconds. An admitted token's id is remembered until it expires.
  TokenVerdict check(std::string_view token, int64_t now);

 private:
  TokenKey key_;
  std::mutex mutex_;
  std::map<std::string, int64_t> seen_;  // jti -> exp
};

}  // namespace relay
