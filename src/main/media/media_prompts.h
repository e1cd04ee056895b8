// What the media-permission commands keep between calls: the media-access backend and the
// prompts that are open.
#pragma once

#include "platform/media_access.h"

#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

namespace ov {

// One open prompt per kind: a request while the prompt is open joins its answer instead of
// asking again, so repeated Listen presses never pile up threads waiting on the same user.
class PromptCoalescer {
 public:
  // The reply to one prompt; the first of `grant`/`fail` counts, and it closes the prompt.
  class Reply {
   public:
    void grant(bool granted);
    void fail(std::exception_ptr error);

   private:
    friend class PromptCoalescer;
    PromptCoalescer* owner = nullptr;
    platform::MediaKind kind{};
    std::promise<bool> promise;
    std::shared_future<bool> answer;
    bool done = false;
  };
  using Start = std::function<void(std::shared_ptr<Reply>)>;

  // The answer of the open prompt for `kind`, or of a new one that `start` begins and replies to.
  std::shared_future<bool> join(platform::MediaKind kind, const Start& start);
  bool open(platform::MediaKind kind);

 private:
  bool close(Reply& reply);
  std::mutex mutex_;
  std::map<platform::MediaKind, std::shared_ptr<Reply>> open_;
};

struct MediaState {
  std::shared_ptr<platform::MediaAccess> access;  // set once by main; none: every kind "unknown"
  PromptCoalescer prompts;
};

}  // namespace ov
