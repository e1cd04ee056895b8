/*
 * Turns one base64 frame into samples, refusing empty, oversized, malformed or odd-length input
 * before building any.
 */
#include "relay/audio_frame.h"

#include <sodium.h>

namespace relay {

ov::Result<std::vector<int16_t>> decode_audio_frame(std::string_view text) {
  if (text.empty()) return ov::fail("empty audio frame");
  if (text.size() > kMaxFrameText) return ov::fail("audio frame too long");
  // Three bytes for every four characters, rounded down, plus three to cover the rest: 8
  // characters get 9 bytes.
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  size_t len = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return ov::fail("audio frame is not base64");
  if (len == 0 || len % 2 != 0) return ov::fail("audio frame is not whole 16-bit samples");
  std::vector<int16_t> samples(len / 2);
  // Low byte first on any host: 0x34, 0x12 becomes 0x1234.
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i]) | (static_cast<uint16_t>(bytes[2 * i + 1]) << 8));
  return samples;
}

}  // namespace relay
