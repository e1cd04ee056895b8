/*
 * Keeps listener ids in nested maps, window label to event name to a set of ids, so registering
 * the same id twice counts once. Removing an id also removes the levels it leaves empty.
 */
#include "event_listeners.h"

namespace webhost {

void EventListeners::listen(const std::string& window, const std::string& event, std::int64_t id) {
  by_window_[window][event].insert(id);
}

void EventListeners::unlisten(const std::string& window, const std::string& event, std::int64_t id) {
  auto w = by_window_.find(window);
  if (w == by_window_.end()) return;
  auto e = w->second.find(event);
  if (e == w->second.end()) return;
  e->second.erase(id);
  // wants tests only that the event key is present, so an empty set must not stay behind.
  if (e->second.empty()) w->second.erase(e);
  if (w->second.empty()) by_window_.erase(w);
}

void EventListeners::forget(const std::string& window) { by_window_.erase(window); }

bool EventListeners::wants(const std::string& window, const std::string& event) const {
  auto w = by_window_.find(window);
  return w != by_window_.end() && w->second.count(event) > 0;
}

std::size_t EventListeners::count(const std::string& window) const {
  auto w = by_window_.find(window);
  if (w == by_window_.end()) return 0;
  std::size_t n = 0;
  for (const auto& [event, ids] : w->second) n += ids.size();
  return n;
}

}  // namespace webhost
