// The WebSocket endpoint on loopback: negotiates the protocol, checks the voice token and hands
// admitted connections to their streams.
#pragma once

#include <libsoup/soup.h>

#include <map>
#include <memory>
#include <string>

#include "relay/recogniser.h"
#include "relay/relay_stream.h"
#include "relay/voice_token.h"
#include "webhost/result.h"

namespace relay {

inline constexpr const char* kProtocolVersion = "orlavoce.v1";
inline constexpr const char* kTokenProtocolPrefix = "ov-token.";
inline constexpr const char* kListenPath = "/listen";

struct ServerOptions {
  unsigned port = 47811;  // 0 picks a free one
  uint64_t max_unread_bytes = 1 << 20;
};

class RelayServer {
 public:
  RelayServer(VoiceTokenChecker& tokens, RecogniserFactory factory, ServerOptions options);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  webhost::Result<unsigned> listen();  // the port it listens on

 private:
  void on_connection(SoupServerMessage* msg, SoupWebsocketConnection* conn);

  VoiceTokenChecker& tokens_;
  RecogniserFactory factory_;
  ServerOptions options_;
  SoupServer* server_;
  std::map<RelayStream*, std::shared_ptr<RelayStream>> streams_;
};

}  // namespace relay
