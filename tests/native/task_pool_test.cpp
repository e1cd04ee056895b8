/*
 * Blocks a pool's workers on purpose to see when it adds threads, when it queues, and in what
 * order it runs tasks. Tasks sleep in Gate::wait while the test thread uses await_waiting to learn
 * that enough of them are stuck, posts more work and checks what ran. The gate must be opened
 * before the pool's scope ends, because the pool's end waits for its tasks. Gates and flags used
 * by blocked tasks are declared before the pool, so they outlive its workers.
 */
#include "webhost/task_pool.h"
#include "eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Holds every task that waits on it until released.
class Gate {
 public:
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    // Wakes await_waiting, which shares this condition variable; tasks woken along with it find
    // open_ still false and sleep again.
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard<std::mutex> g(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // False when the deadline passes with fewer than n arrivals. The count never goes down, so it
  // means tasks that have arrived, not tasks still held.
  bool await_waiting(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, ovtest::kWaitDeadline, [&] { return waiting_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// Waits for a flag that another thread sets.
bool becomes_true(const std::atomic<bool>& flag) {
  return ovtest::eventually([&] { return flag.load(); });
}

TEST(TaskPool, TasksHungOnAServiceDoNotHoldUpTheNextOne) {
  Gate hung;
  std::atomic<bool> answered{false};
  {
    webhost::TaskPool pool("worker");
    for (int i = 0; i < 8; ++i) pool.post([&] { hung.wait(); });
    ASSERT_TRUE(hung.await_waiting(8));
    pool.post([&] { answered = true; });
    EXPECT_TRUE(becomes_true(answered));
    hung.open();
  }
}

TEST(TaskPool, GrowsOnlyWhenEveryThreadIsBusyAndQueuesPastItsBound) {
  Gate hung;
  std::atomic<int> done{0};
  {
    webhost::TaskPool pool("small", 2);
    pool.post([&] { hung.wait(); });
    pool.post([&] { hung.wait(); });
    // Both threads must be stuck before the third task is posted; otherwise a free one could run
    // it and done would not stay 0.
    ASSERT_TRUE(hung.await_waiting(2));
    pool.post([&] { ++done; });  // past the bound: waits its turn, and still runs
    EXPECT_EQ(pool.threads(), 2u);
    EXPECT_EQ(done, 0);
    hung.open();
  }  // the pool's end waits for queued work
  EXPECT_EQ(done, 1);

  webhost::TaskPool serial("serial");
  std::atomic<bool> first{false};
  serial.post([&] { first = true; });
  ASSERT_TRUE(becomes_true(first));
  std::atomic<bool> second{false};
  serial.post([&] { second = true; });
  ASSERT_TRUE(becomes_true(second));
  EXPECT_EQ(serial.threads(), 1u) << "an idle thread takes the next task";
}

TEST(TaskPool, OneThreadRunsTasksInTheOrderPosted) {
  // Needs no lock: one worker does the writing, and the pool has ended before the test reads.
  std::vector<int> order;
  {
    webhost::TaskPool in_order("in-order", 1);
    for (int i = 0; i < 20; ++i) in_order.post([&order, i] { order.push_back(i); });
  }
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
