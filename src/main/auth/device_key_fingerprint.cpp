/*
 * Turns a key into a fixed-length hexadecimal digest, writing the high half of each byte first, so
 * the byte 0x0A becomes "0a".
 */
#include "auth/device_key_fingerprint.h"

#include <openssl/sha.h>

namespace ov {

std::string device_key_fingerprint(std::string_view key) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof digest);
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

}  // namespace ov
