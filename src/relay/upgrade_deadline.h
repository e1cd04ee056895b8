// Accepts the relay's connections and gives each a deadline to become a WebSocket; only so
// many may wait at once (the oldest goes first), so slow, silent or idle clients cannot hold the
// relay's descriptors and keep real pages out.
#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "common/result.h"

namespace relay {

class UpgradeDeadline {
 public:
  UpgradeDeadline(SoupServer* server, std::chrono::milliseconds deadline, size_t max_waiting);
  ~UpgradeDeadline();
  UpgradeDeadline(const UpgradeDeadline&) = delete;
  UpgradeDeadline& operator=(const UpgradeDeadline&) = delete;

  // Listens on 127.0.0.1:`port` (0: a free one) and hands what it accepts to the server.
  ov::Result<unsigned> listen(unsigned port);
  // The socket under a request that is still waiting; null when none.
  GSocket* socket_of(SoupServerMessage* msg) const;
  // The connection of this socket became a WebSocket: it no longer waits.
  void settled(GSocket* socket);
  // `msg` is answered without an upgrade: once the answer is written its connection is closed
  // and no longer counts among those waiting.
  void close_when_answered(SoupServerMessage* msg);

 private:
  struct Waiting {
    guint timer;
    uint64_t order;
    uint16_t remote_port;  // on loopback, what tells the connections apart
  };
  void accepted(GSocketConnection* connection);
  void hang_up(GSocket* socket);

  SoupServer* server_;
  std::chrono::milliseconds deadline_;
  size_t max_waiting_;
  GSocketService* service_ = nullptr;
  uint64_t next_order_ = 0;
  std::map<GSocket*, Waiting> waiting_;
};

}  // namespace relay
