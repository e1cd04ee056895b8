// Follows the WebSocket frames a client sends, from their headers alone, and tells how many of
// the bytes read may go on to the socket library: the library limits each frame, but gathers a
// message's continuation frames without limit, so the whole message is measured here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace relay {

struct ReadLimits {
  uint64_t max_message = 0;  // payload bytes of one data message, across its frames
  uint64_t max_total = 0;    // every byte of the connection after the handshake; 0: no limit
};

class MessageMeter {
 public:
  explicit MessageMeter(ReadLimits limits) : limits_(limits) {}

  // Takes the next `size` bytes of the connection; answers how many of them may be passed on.
  // Fewer than `size` once a limit was passed: nothing is passed from then on.
  size_t admit(const unsigned char* data, size_t size);
  bool exceeded() const { return exceeded_; }

 private:
  void header_done();

  ReadLimits limits_;
  uint64_t total_ = 0;
  unsigned char header_[14] = {};
  size_t header_len_ = 0;
  uint64_t payload_left_ = 0;
  uint64_t message_ = 0;
  bool exceeded_ = false;
};

}  // namespace relay
