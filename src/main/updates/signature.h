// Detached Ed25519 signatures in the minisign format, checked with libsodium.
//
// Public key: "Ed", an 8-byte key id and the 32-byte key, base64-encoded on the second line of
// the key file. Signature file: an untrusted comment line; base64 of the algorithm ("Ed": the
// file itself is signed, "ED": its BLAKE2b-512 digest), the key id and the 64-byte signature;
// a "trusted comment: " line; base64 of the global signature over the signature bytes followed
// by the trusted comment. Only the trusted comment is covered by the key, so whatever the
// program acts on besides the file's bytes (the version) must be read from there.
#pragma once

#include "common/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ov::update {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = true;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// The configured key: base64 of the whole key file, or the key line itself.
ov::Result<PublicKey> parse_public_key(std::string_view configured);

// The signature file's text (the manifest carries it base64-encoded: decode_base64 first).
ov::Result<Signature> parse_signature(std::string_view text);

ov::Result<std::string> decode_base64(std::string_view text);

// Checks the key id and the global signature: afterwards the trusted comment is the signer's.
ov::Status verify_trusted_comment(const Signature& sig, const PublicKey& key);

// Checks the file's bytes (and the trusted comment) against the key.
ov::Status verify_file(const std::filesystem::path& file, const Signature& sig, const PublicKey& key);

// The value of a "name:value" field of the trusted comment (fields are separated by blanks
// or tabs); nullopt when the field is absent.
std::optional<std::string> trusted_field(const Signature& sig, std::string_view name);

inline constexpr const char* kWrongKey = "The update is signed with a key this build does not trust.";
inline constexpr const char* kBadSignature = "The update's signature does not verify against this build's key.";

}  // namespace ov::update
