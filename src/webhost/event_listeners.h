// Which events each window's page listens to: one entry per listener the page registered, so
// an unlisten takes exactly its own entry away and a reloaded page starts with none.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace webhost {

class EventListeners {
 public:
  void listen(const std::string& window, const std::string& event, std::int64_t id);
  void unlisten(const std::string& window, const std::string& event, std::int64_t id);
  // Forgets every listener of the window (its page went away).
  void forget(const std::string& window);
  bool wants(const std::string& window, const std::string& event) const;
  // How many listeners the window has, over every event.
  std::size_t count(const std::string& window) const;

 private:
  std::map<std::string, std::map<std::string, std::set<std::int64_t>>> by_window_;
};

}  // namespace webhost
