// The WebSocket endpoint on loopback: negotiates the protocol, checks the voice token before it
// reads anything past the request, and hands admitted connections to their streams, as many as
// the stream limits allow.
#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "relay/recogniser.h"
#include "relay/relay_stream.h"
#include "relay/stream_quota.h"
#include "relay/upgrade_deadline.h"
#include "relay/voice_token.h"
#include "common/result.h"

namespace relay {

inline constexpr const char* kProtocolVersion = "orlavoce.v1";
inline constexpr const char* kTokenProtocolPrefix = "ov-token.";
inline constexpr const char* kListenPath = "/listen";

struct ServerOptions {
  unsigned port = 0;  // 0 picks a free one
  uint64_t max_unread_bytes = 1 << 20;
  StreamLimits streams;
  std::chrono::milliseconds upgrade_deadline{5000};
  size_t max_waiting_upgrades = 64;
};

class RelayServer {
 public:
  RelayServer(VoiceTokenChecker& tokens, RecogniserFactory factory, ServerOptions options);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  ov::Result<unsigned> listen();  // the port it listens on

 private:
  struct Upgrade;
  void close_after_answer(SoupServerMessage* msg);
  void on_request(SoupServerMessage* msg);
  void on_upgraded(SoupServerMessage* msg, const Upgrade& upgrade);

  VoiceTokenChecker& tokens_;
  RecogniserFactory factory_;
  ServerOptions options_;
  SoupServer* server_;
  std::shared_ptr<StreamQuota> quota_;
  UpgradeDeadline upgrades_;
  std::map<RelayStream*, std::shared_ptr<RelayStream>> streams_;
};

}  // namespace relay
