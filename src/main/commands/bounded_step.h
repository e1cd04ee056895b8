// Runs a blocking step elsewhere (the blocking pool) and waits for it no later than a deadline.
// A step that overruns keeps running on its thread; its outcome is then simply not waited for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ov {

using PostBlocking = std::function<void(std::function<void()>)>;

enum class StepEnd { done, lost, timed_out };

template <typename T>
struct StepOutcome {
  StepEnd end = StepEnd::lost;
  std::optional<T> value;  // set when done
};

template <typename T>
StepOutcome<T> run_bounded(const PostBlocking& post, std::chrono::steady_clock::time_point deadline,
                           std::function<T()> step) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> value;
    bool finished = false;
    void finish() {
      {
        std::lock_guard<std::mutex> g(mutex);
        finished = true;
      }
      cv.notify_all();
    }
  };
  // Marks the step finished when the task is destroyed, run or not: a dropped task is "lost".
  struct Finisher {
    explicit Finisher(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
    Finisher(const Finisher&) = delete;
    Finisher& operator=(const Finisher&) = delete;
    ~Finisher() { shared->finish(); }
    std::shared_ptr<Shared> shared;
  };
  auto shared = std::make_shared<Shared>();
  auto finisher = std::make_shared<Finisher>(shared);
  post([finisher, step = std::move(step)] {
    try {
      T value = step();
      std::lock_guard<std::mutex> g(finisher->shared->mutex);
      finisher->shared->value = std::move(value);
    } catch (...) {
    }
    finisher->shared->finish();
  });
  finisher.reset();
  std::unique_lock<std::mutex> lock(shared->mutex);
  if (!shared->cv.wait_until(lock, deadline, [&] { return shared->finished; })) return {StepEnd::timed_out, {}};
  if (!shared->value) return {StepEnd::lost, {}};
  return {StepEnd::done, std::move(shared->value)};
}

}  // namespace ov
