/*
 * Lets concurrent requests for one media kind share a single prompt and its future. `join`
 * registers a Reply under the mutex and starts the prompt; the first `grant` or `fail` removes the
 * entry through `close` and then fulfils the promise for all who joined.
 */
#include "media/media_prompts.h"

namespace ov {

std::shared_future<bool> PromptCoalescer::join(platform::MediaKind kind, const Start& start) {
  auto reply = std::make_shared<Reply>();
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = open_.find(kind);
    if (it != open_.end()) return it->second->answer;
    reply->owner = this;
    reply->kind = kind;
    reply->answer = reply->promise.get_future().share();
    open_[kind] = reply;
  }
  try {
    // Called without the mutex, because `start` may reply at once and `close` takes the same
    // non-recursive mutex.
    start(reply);
  } catch (...) {
    reply->fail(std::current_exception());
  }
  return reply->answer;
}

bool PromptCoalescer::close(Reply& reply) {
  std::lock_guard<std::mutex> g(mutex_);
  if (reply.done) return false;
  reply.done = true;
  auto it = open_.find(reply.kind);
  // The entry goes only if it is still this reply, so a newer prompt of the same kind is left
  // alone.
  if (it != open_.end() && it->second.get() == &reply) open_.erase(it);
  return true;
}

bool PromptCoalescer::open(platform::MediaKind kind) {
  std::lock_guard<std::mutex> g(mutex_);
  return open_.count(kind) > 0;
}

void PromptCoalescer::Reply::grant(bool granted) {
  if (owner->close(*this)) promise.set_value(granted);
}

void PromptCoalescer::Reply::fail(std::exception_ptr error) {
  if (owner->close(*this)) promise.set_exception(error);
}

}  // namespace ov
