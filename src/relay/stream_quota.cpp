/*
 * Keeps two counts in step, one for each account and one for the whole relay: take() raises both,
 * and give_back() lowers both once the last holder of a slot_for() handle lets go. The counts have
 * no lock, so the handle's deleter posts the return to the main loop instead of touching them.
 */
#include "relay/stream_quota.h"

#include "relay/main_loop_post.h"

namespace relay {

std::optional<std::string> StreamQuota::take(const std::string& account) {
  unsigned& mine = by_account_[account];
  if (mine >= limits_.per_account) {
    if (mine == 0) by_account_.erase(account);
    return "Voice tracking is busy: this account already has " + std::to_string(mine) +
           " voice streams open. Stop one, then press Listen again.";
  }
  if (running_ >= limits_.total) {
    // The lookup above made an entry at zero for a new account; a refusal must not leave it
    // behind.
    if (mine == 0) by_account_.erase(account);
    return "Voice tracking is busy: the voice relay already runs " + std::to_string(running_) +
           " voice streams. Stop one, then press Listen again.";
  }
  ++mine;
  ++running_;
  return std::nullopt;
}

void StreamQuota::give_back(const std::string& account) {
  auto it = by_account_.find(account);
  if (it == by_account_.end()) return;
  if (--it->second == 0) by_account_.erase(it);
  --running_;
}

StreamSlot StreamQuota::slot_for(const std::string& account) {
  std::weak_ptr<StreamQuota> weak = weak_from_this();
  // The pointer only makes the handle non-null and is never deleted through; the weak reference
  // lets a handle outlive the quota.
  return StreamSlot(static_cast<const void*>(this), [weak, account](const void*) {
    post_to_main_loop([weak, account] {
      if (auto quota = weak.lock()) quota->give_back(account);
    });
  });
}

}  // namespace relay
