// One admitted page connection: its configuration, its audio into the recogniser and the
// recogniser's hypotheses back out as messages. Lives on the main loop.
#pragma once

#include <libsoup/soup.h>

#include <chrono>
#include <memory>
#include <string>

#include "relay/recognition_worker.h"
#include "relay/stream_quota.h"
#include "relay/unread_bytes.h"

namespace relay {

struct StreamOptions {
  bool latency_telemetry = false;  // lat=1 in the connection's URL
  uint64_t max_unread_bytes = 1 << 20;
};

class RelayStream : public std::enable_shared_from_this<RelayStream> {
 public:
  // Takes a reference on the connection; `on_gone` runs once when it closed. The stream and its
  // recogniser's thread hold `slot` until each of them is gone.
  static std::shared_ptr<RelayStream> start(SoupWebsocketConnection* conn, int fd, RecogniserFactory factory,
                                            StreamOptions options, StreamSlot slot,
                                            std::function<void(RelayStream*)> on_gone);
  ~RelayStream();

 private:
  RelayStream(SoupWebsocketConnection* conn, int fd, RecogniserFactory factory, StreamOptions options);
  void connect_signals();
  void on_text(std::string_view text);
  void begin_recognition(ScriptContext script);
  void on_ready(long dropped_ms, const ModelSummary& model);
  void on_hypothesis(const Hypothesis& h, long lag_ms);
  void send(const std::string& text);
  void close(unsigned short code, const char* reason);

  SoupWebsocketConnection* conn_;
  UnreadBytes unread_;
  RecogniserFactory factory_;
  StreamOptions options_;
  std::function<void(RelayStream*)> on_gone_;
  StreamSlot slot_;
  std::unique_ptr<RecognitionWorker> worker_;
  std::chrono::steady_clock::time_point opened_ = std::chrono::steady_clock::now();
  bool configured_ = false;
  bool closing_ = false;
  int results_ = 0;
  unsigned long ignored_frames_ = 0;
};

}  // namespace relay
