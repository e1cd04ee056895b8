// How many streams the relay runs at once, for each account and in all: each stream holds a
// recogniser of its own, some tens of megabytes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace relay {

struct StreamLimits {
  unsigned per_account = 4;  // a live stream, its replacement and the one in its grace period
  unsigned total = 8;
};

// A place taken for one stream. Its stream and the thread running its recogniser each hold it;
// the place is given back on the main loop once the last of them let go, so a stream whose
// socket closed while its recogniser still loads keeps counting until the recogniser is gone.
using StreamSlot = std::shared_ptr<const void>;

class StreamQuota : public std::enable_shared_from_this<StreamQuota> {
 public:
  explicit StreamQuota(StreamLimits limits) : limits_(limits) {}

  // Takes a place for a stream of `account`; nullopt when taken, else the refusal in words.
  std::optional<std::string> take(const std::string& account);
  void give_back(const std::string& account);
  // Hands a place already taken for `account` to its holders; any thread may let go of it.
  StreamSlot slot_for(const std::string& account);
  unsigned running() const { return running_; }

 private:
  StreamLimits limits_;
  unsigned running_ = 0;
  std::map<std::string, unsigned> by_account_;
};

}  // namespace relay
