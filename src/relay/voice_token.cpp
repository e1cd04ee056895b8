/*
 * Admits a token in a fixed order: split at the single dot, decode both halves, verify the
 * signature, and only then parse the claims, test the expiry and record the id. Nothing in the
 * payload is read as JSON before the key has vouched for it. The id is recorded last, so a refused
 * token does not use one up.
 */
#include "relay/voice_token.h"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <limits>
#include <vector>

namespace relay {
namespace {

constexpr const char* kInvalid =
    "Voice tracking could not be authorised: the voice token is not valid. Sign in again.";

bool from_b64url(std::string_view text, std::vector<unsigned char>& out) {
  // Room for the whole groups of four plus a partial one: the 43 characters of a 32-byte signature
  // get 10 * 3 + 3 = 33 bytes, and the resize below trims them to 32.
  out.assign(text.size() / 4 * 3 + 3, 0);
  size_t len = 0;
  if (text.empty() || sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return false;
  out.resize(len);
  return true;
}

// Every claim present with its type: the payload is signed, but a token of another version or
// a minting mistake must be refused, never read as something else.
bool well_formed(const nlohmann::json& claims) {
  if (!claims.is_object()) return false;
  auto field = [&](const char* name) -> const nlohmann::json* {
    auto it = claims.find(name);
    return it == claims.end() ? nullptr : &*it;
  };
  // A missing claim gives null, and each pointer is tested before its type, so no lookup here can
  // throw.
  const auto* v = field("v");
  const auto* sub = field("sub");
  const auto* exp = field("exp");
  const auto* jti = field("jti");
  return v && v->is_number() && *v == 1 && sub && sub->is_string() && !sub->get_ref<const std::string&>().empty() &&
         exp && exp->is_number() && jti && jti->is_string() && !jti->get_ref<const std::string&>().empty();
}

TokenVerdict refuse(std::string reason) { return TokenVerdict{false, std::move(reason), {}}; }

}  // namespace

TokenVerdict VoiceTokenChecker::check(std::string_view token, int64_t now) {
  if (token.empty())
    return refuse("Voice tracking could not be authorised: no voice token was offered. Sign in again.");
  auto dot = token.find('.');
  if (dot == std::string_view::npos || token.find('.', dot + 1) != std::string_view::npos) return refuse(kInvalid);
  std::string_view payload_b64 = token.substr(0, dot);
  std::vector<unsigned char> payload, sig;
  if (!from_b64url(payload_b64, payload) || !from_b64url(token.substr(dot + 1), sig) ||
      sig.size() != crypto_auth_hmacsha256_BYTES)
    return refuse(kInvalid);
  // The signature covers the base64 text as sent, not the decoded bytes, so it must be checked
  // against payload_b64.
  if (crypto_auth_hmacsha256_verify(sig.data(), reinterpret_cast<const unsigned char*>(payload_b64.data()),
                                    payload_b64.size(), key_.data()) != 0)
    return refuse(kInvalid);

  // With exceptions off, bad JSON gives a discarded value, which well_formed() refuses because it
  // is not an object.
  auto claims = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
  if (!well_formed(claims)) return refuse(kInvalid);
  auto exp = claims["exp"].get<double>();
  if (exp <= static_cast<double>(now))
    return refuse("Voice token expired (a new one is requested when voice reconnects)");
  // Remembered until it expires; an expiry beyond what 64 bits hold is kept for good.
  int64_t remember_until = exp < 9.2e18 ? static_cast<int64_t>(exp) : std::numeric_limits<int64_t>::max();

  // The lock covers the pruning and the insert together, so of two threads bringing the same token
  // only one is admitted.
  std::lock_guard lock(mutex_);
  for (auto it = seen_.begin(); it != seen_.end();) it = it->second <= now ? seen_.erase(it) : std::next(it);
  auto jti = claims["jti"].get<std::string>();
  // emplace() leaves an existing entry as it was and reports false, which makes the test and the
  // recording one step.
  if (!seen_.emplace(jti, remember_until).second)
    return refuse("Voice tracking could not be authorised: this voice token was already used. Sign in again.");
  return TokenVerdict{true, {}, claims["sub"].get<std::string>()};
}

}  // namespace relay
