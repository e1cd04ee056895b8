// How many streams the relay runs at once, for each account and in all: each stream holds a
// recogniser of its own, some tens of megabytes.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace relay {

struct StreamLimits {
  unsigned per_account = 4;  // a live stream, its replacement and the one in its grace period
  unsigned total = 8;
};

class StreamQuota {
 public:
  explicit StreamQuota(StreamLimits limits) : limits_(limits) {}

  // Takes a place for a stream of `account`; nullopt when taken, else the refusal in words.
  std::optional<std::string> take(const std::string& account);
  void give_back(const std::string& account);
  unsigned running() const { return running_; }

 private:
  StreamLimits limits_;
  unsigned running_ = 0;
  std::map<std::string, unsigned> by_account_;
};

}  // namespace relay
