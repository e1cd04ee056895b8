// A pool of libcurl handles that keep their live connections between requests and share one
// DNS cache, TLS session cache and in-memory cookie store. Safe to use from several threads.
#pragma once

#include "net/transfer.h"

#include <memory>
#include <mutex>
#include <vector>

namespace ov::net {

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool valid() const { return share_ != nullptr; }

  // On a pooled handle, sending from and storing into the shared cookie store.
  Exchange perform(const Request& request);

  // Forgets every cookie of the shared store.
  void clear_cookies();

  // Shared-state locks used by libcurl's share interface.
  void lock(int data);
  void unlock(int data);

 private:
  void* take_handle();  // a pooled easy handle attached to the share
  void give_back(void* handle);

  void* share_ = nullptr;  // CURLSH*
  std::mutex locks_[8];    // indexed by curl_lock_data
  std::mutex pool_mutex_;
  std::vector<void*> pool_;  // idle CURL* handles, kept for their live connections
};

}  // namespace ov::net
