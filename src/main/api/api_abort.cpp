/*
 * Links an abort to its request whichever reaches the lock first: enter registers a shared flag,
 * abort sets it, or leaves the key in early_ for a later enter to consume, and leave ends the
 * pairing.
 */
#include "api/api_abort.h"

#include <algorithm>

namespace ov {

std::shared_ptr<std::atomic<bool>> AbortTickets::enter(const std::string& window, const std::string& ticket) {
  Key key{window, ticket};
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> g(mutex_);
  if (auto it = std::find(early_.begin(), early_.end(), key); it != early_.end()) {
    early_.erase(it);
    flag->store(true);
  }
  running_[key] = flag;
  return flag;
}

void AbortTickets::leave(const std::string& window, const std::string& ticket) {
  std::lock_guard<std::mutex> g(mutex_);
  running_.erase({window, ticket});
}

void AbortTickets::abort(const std::string& window, const std::string& ticket) {
  Key key{window, ticket};
  std::lock_guard<std::mutex> g(mutex_);
  if (auto it = running_.find(key); it != running_.end()) {
    it->second->store(true);
    return;
  }
  early_.push_back(std::move(key));
  // Aborts for requests that never start would otherwise pile up here.
  if (early_.size() > kEarlyAbortsKept) early_.pop_front();
}

}  // namespace ov
