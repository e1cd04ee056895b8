/*
 * Counts each window's running requests under one lock; enter adds one, and the Place it answers
 * takes it off again, a moved-from Place taking off nothing.
 */
#include "api/api_in_flight.h"

namespace ov {

std::optional<ApiInFlight::Place> ApiInFlight::enter(const std::string& window) {
  std::lock_guard<std::mutex> g(mutex_);
  std::size_t& n = running_[window];
  if (n >= kPerWindow) return std::nullopt;
  ++n;
  return std::optional<Place>(std::in_place, this, window);
}

ApiInFlight::Place::~Place() {
  if (!owner_) return;
  std::lock_guard<std::mutex> g(owner_->mutex_);
  auto it = owner_->running_.find(window_);
  if (it != owner_->running_.end() && --it->second == 0) owner_->running_.erase(it);
}

}  // namespace ov
