#include "relay/message_meter.h"

#include <algorithm>

namespace relay {
namespace {

constexpr unsigned char kFin = 0x80;
constexpr unsigned char kOpcode = 0x0f;
constexpr unsigned char kControl = 0x08;
constexpr unsigned char kContinuation = 0x00;
constexpr unsigned char kMasked = 0x80;
constexpr unsigned char kLength = 0x7f;

size_t header_size(const unsigned char* header, size_t have) {
  if (have < 2) return 2;
  unsigned len7 = header[1] & kLength;
  return 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0) + ((header[1] & kMasked) ? 4 : 0);
}

uint64_t payload_size(const unsigned char* header) {
  unsigned len7 = header[1] & kLength;
  if (len7 < 126) return len7;
  int bytes = len7 == 126 ? 2 : 8;
  uint64_t len = 0;
  for (int i = 0; i < bytes; ++i) len = len << 8 | header[2 + i];
  return len;
}

}  // namespace

void MessageMeter::header_done() {
  uint64_t len = payload_size(header_);
  payload_left_ = len;
  unsigned opcode = header_[0] & kOpcode;
  if (opcode & kControl) return;  // pings, pongs and the close sit between a message's frames
  message_ = opcode == kContinuation ? message_ + len : len;
  if (message_ > limits_.max_message) exceeded_ = true;
  if (header_[0] & kFin) message_ = 0;
}

size_t MessageMeter::admit(const unsigned char* data, size_t size) {
  if (exceeded_) return 0;
  size_t allowed = size;
  if (limits_.max_total) allowed = static_cast<size_t>(std::min<uint64_t>(size, limits_.max_total - total_));
  size_t i = 0;
  size_t header_at = 0;  // where the header being read began in `data` (0: in an earlier read)
  while (i < allowed) {
    if (payload_left_ > 0) {
      uint64_t take = std::min<uint64_t>(payload_left_, allowed - i);
      payload_left_ -= take;
      i += static_cast<size_t>(take);
      continue;
    }
    if (header_len_ == 0) header_at = i;
    header_[header_len_++] = data[i++];
    if (header_len_ < header_size(header_, header_len_)) continue;
    header_done();
    header_len_ = 0;
    if (exceeded_) {
      // The frame that passes the limit never reaches the library; of its header at most
      // what came in an earlier read.
      total_ += header_at;
      return header_at;
    }
  }
  total_ += allowed;
  if (allowed < size) exceeded_ = true;
  return allowed;
}

}  // namespace relay
