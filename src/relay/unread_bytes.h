// How much of what we wrote to a TCP peer it has not taken yet: our writes minus the bytes the
// peer's kernel acknowledged. A client that stops reading lets this grow; the stream closes it
// before the socket library's send queue can grow without bound.
#pragma once

#include <cstdint>

namespace relay {

class UnreadBytes {
 public:
  explicit UnreadBytes(int fd);
  void wrote(uint64_t bytes) { written_ += bytes; }
  uint64_t unread() const;

 private:
  uint64_t acked() const;
  int fd_;
  uint64_t acked_base_;
  uint64_t written_ = 0;
};

}  // namespace relay
