// Worker threads for task commands and a separate pool for blocking steps. Results reach
// pages only through run_on_main, so nothing but the main loop touches the toolkit.
//
// A pool grows a thread whenever work arrives and every thread is busy, up to a bound far above
// what the program needs, so tasks waiting on a slow service never hold up the others.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace webhost {

inline constexpr unsigned kTaskThreadBound = 64;

class TaskPool {
 public:
  explicit TaskPool(std::string name, unsigned max_threads = kTaskThreadBound);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues fn; an exception escaping it is caught and logged so the worker lives on.
  void post(std::function<void()> fn);

  // Threads started so far.
  unsigned threads() const;

 private:
  void work();

  std::string name_;
  unsigned max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  unsigned idle_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Queues fn to run on the toolkit's main loop; safe from any thread (defined by the backend).
void run_on_main(std::function<void()> fn);

}  // namespace webhost
