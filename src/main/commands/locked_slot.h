// An optional value behind its own mutex. A holder that fails while inside marks the slot
// broken; every later use then answers the broken-lock error and changes nothing.
#pragma once

#include "common/result.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace ov {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

template <typename T>
class LockedSlot {
 public:
  // Runs fn(std::optional<T>&) under the lock. An exception escaping fn breaks the slot
  // (and is rethrown to the caller). Fails with kPoisonedLock, without running fn, when broken.
  template <typename Fn>
  ov::Status with(Fn&& fn) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (poisoned_) return ov::fail(kPoisonedLock);
    try {
      fn(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return ov::done();
  }

  bool poisoned() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<T> value_;
};

}  // namespace ov
