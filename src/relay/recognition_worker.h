// Runs one stream's recogniser on its own thread, so a slow stream never holds up the others or
// the socket loop. Audio waits in a bounded queue; what does not fit is dropped and counted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "relay/recogniser.h"
#include "relay/stream_quota.h"

namespace relay {

struct WorkerEvents {
  std::function<void(long dropped_ms, const ModelSummary&)> ready;  // the recogniser is up
  std::function<void(const Hypothesis&, long lag_ms)> hypothesis;  // lag: audio arrival to result
  std::function<void(const std::string& message)> failed;
};

class RecognitionWorker {
 public:
  static constexpr size_t kMaxQueuedSamples = 16000 * 20;

  // Events are called on the worker thread. The thread holds `slot` until its recogniser is
  // freed, whether or not the worker was destroyed before.
  RecognitionWorker(RecogniserFactory factory, ScriptContext script, WorkerEvents events, StreamSlot slot = {});
  ~RecognitionWorker();  // asks the thread to stop and leaves it to finish alone
  RecognitionWorker(const RecognitionWorker&) = delete;
  RecognitionWorker& operator=(const RecognitionWorker&) = delete;

  void push(std::vector<int16_t> samples);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace relay
