/*
 * Subtracts the kernel's count of acknowledged bytes, rebased to its value at construction, from
 * the bytes reported through wrote().
 */
#include "relay/unread_bytes.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace relay {

UnreadBytes::UnreadBytes(int fd) : fd_(fd), acked_base_(acked()) {}

uint64_t UnreadBytes::acked() const {
  struct tcp_info info {};
  socklen_t len = sizeof info;
  if (fd_ < 0 || getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 0;
  return info.tcpi_bytes_acked;
}

uint64_t UnreadBytes::unread() const {
  if (fd_ < 0) return 0;
  uint64_t taken = acked() - acked_base_;
  // With 800 written, a base of 200 and 700 acknowledged, 500 are taken and 300 unread.
  return written_ > taken ? written_ - taken : 0;
}

}  // namespace relay
