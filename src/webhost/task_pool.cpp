/*
 * Runs queued functions on threads that are started only as the load asks for them. post queues a
 * task and adds a thread when the idle ones are too few; each thread loops in work, taking the
 * oldest task. One mutex guards the queue, the counts and the thread list, and tasks run outside
 * it.
 */
#include "task_pool.h"

#include <cstdio>
#include <exception>

namespace webhost {

TaskPool::TaskPool(std::string name, unsigned max_threads)
    : name_(std::move(name)), max_threads_(max_threads > 0 ? max_threads : 1) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    queue_.push_back(std::move(fn));
    // Every idle thread already has a queued task to take: start another.
    if (idle_ < queue_.size() && threads_.size() < max_threads_) threads_.emplace_back([this] { work(); });
  }
  ready_.notify_one();
}

unsigned TaskPool::threads() const {
  std::lock_guard<std::mutex> g(mutex_);
  return static_cast<unsigned>(threads_.size());
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_;
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      // Only an empty queue ends the thread, so tasks still queued when stopping_ is set are run
      // first, and the destructor's join waits for them.
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: task failed: %s\n", name_.c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "%s: task failed\n", name_.c_str());
    }
  }
}

}  // namespace webhost
