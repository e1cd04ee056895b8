// Worker threads for task commands and a separate pool for blocking steps. Results reach
// pages only through run_on_main, so nothing but the main loop touches GTK or WebKit.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace webhost {

class TaskPool {
 public:
  TaskPool(std::string name, unsigned threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues fn; an exception escaping it is caught and logged so the worker lives on.
  void post(std::function<void()> fn);

 private:
  void work();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Queues fn to run on the GTK main loop; safe from any thread.
void run_on_main(std::function<void()> fn);

}  // namespace webhost
