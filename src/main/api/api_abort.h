// Proxied requests a page may abort: the page names each request with a ticket, and an abort of
// that ticket ends the native request too. Tickets are per window, so one page cannot end
// another's requests.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace ov {

class AbortTickets {
 public:
  // The flag the request watches while it runs. Already set when the abort came first (the
  // abort is answered on the main loop, the request starts on a worker).
  std::shared_ptr<std::atomic<bool>> enter(const std::string& window, const std::string& ticket);
  // The request ended: its ticket is forgotten.
  void leave(const std::string& window, const std::string& ticket);
  void abort(const std::string& window, const std::string& ticket);

  // Aborts remembered for requests that have not started yet; the oldest are forgotten first.
  static constexpr std::size_t kEarlyAbortsKept = 64;

 private:
  using Key = std::pair<std::string, std::string>;
  std::mutex mutex_;
  std::map<Key, std::shared_ptr<std::atomic<bool>>> running_;
  std::deque<Key> early_;
};

}  // namespace ov
