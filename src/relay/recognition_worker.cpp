#include "relay/recognition_worker.h"

#include "relay/elapsed.h"

#include <malloc.h>

#include <thread>

namespace relay {

struct RecognitionWorker::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<std::vector<int16_t>, Clock::time_point>> queue;
  size_t queued_samples = 0;
  size_t dropped_samples = 0;
  bool stop = false;
};

RecognitionWorker::RecognitionWorker(RecogniserFactory factory, ScriptContext script, WorkerEvents events,
                                     StreamSlot slot)
    : shared_(std::make_shared<Shared>()) {
  std::thread([shared = shared_, factory = std::move(factory), script = std::move(script),
               events = std::move(events), slot = std::move(slot)]() mutable {
    // The stream's place among the relay's streams is let go of last of all.
    StreamSlot held = std::move(slot);
    // Declared first, so it runs last: once the recogniser is freed, its tens of megabytes go
    // back to the system instead of staying in this thread's heap arena.
    struct TrimOnExit {
      ~TrimOnExit() { malloc_trim(0); }
    } trim;
    auto made = factory(script);
    script = ScriptContext{};  // the passage is not kept beyond the model built from it
    if (!made) {
      events.failed(made.error());
      return;
    }
    std::unique_ptr<Recogniser> recogniser = std::move(made).value();
    {
      std::lock_guard lock(shared->mutex);
      if (shared->stop) return;
      events.ready(static_cast<long>(shared->dropped_samples * 1000 / 16000), recogniser->model_summary());
    }
    Clock::time_point arrived{};
    HypothesisSink sink = [&](const Hypothesis& h) { events.hypothesis(h, ms_since(arrived)); };
    for (;;) {
      std::vector<int16_t> chunk;
      {
        std::unique_lock lock(shared->mutex);
        shared->wake.wait(lock, [&] { return shared->stop || !shared->queue.empty(); });
        if (shared->stop) return;
        chunk = std::move(shared->queue.front().first);
        arrived = shared->queue.front().second;
        shared->queue.pop_front();
        shared->queued_samples -= chunk.size();
      }
      recogniser->accept(chunk.data(), chunk.size(), sink);
    }
  }).detach();
}

RecognitionWorker::~RecognitionWorker() {
  std::lock_guard lock(shared_->mutex);
  shared_->stop = true;
  shared_->queue.clear();
  shared_->wake.notify_all();
}

void RecognitionWorker::push(std::vector<int16_t> samples) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->queued_samples + samples.size() > kMaxQueuedSamples) {
    shared_->dropped_samples += samples.size();
    return;
  }
  shared_->queued_samples += samples.size();
  shared_->queue.emplace_back(std::move(samples), Clock::now());
  shared_->wake.notify_one();
}

}  // namespace relay
