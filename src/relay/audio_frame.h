// One audio frame from the page: the base64 text of little-endian signed 16-bit mono PCM.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace relay {

inline constexpr int kSampleRate = 16000;
// A frame longer than this is not audio the page would send in one piece.
inline constexpr size_t kMaxFrameSamples = kSampleRate * 2;
inline constexpr size_t kMaxFrameText = (kMaxFrameSamples * 2 + 2) / 3 * 4;

ov::Result<std::vector<int16_t>> decode_audio_frame(std::string_view base64_text);

}  // namespace relay
