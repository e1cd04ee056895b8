/*
 * Turns the media-access layer's callback-style permission prompt into a blocking yes or no, and
 * reports a kind's status as text. A request shares a Channel with the completion handler: the
 * handler writes the answer through a Sender, while the requesting thread sleeps until an answer,
 * the loss of the handler or the deadline. The request command runs that wait on the blocking pool
 * through the prompt coalescer, then blocks on the shared future. Without a backend, or for an
 * unrecognised kind, the status is "unknown" and a request answers false without prompting.
 */
#include "media/media_permission.h"

#include "webhost/app.h"

#include <exception>
#include <future>
#include <optional>

namespace ov {
namespace {

class SteadyClock : public MonotonicClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  // The wake reason is not passed on, so the caller has to test its own condition and the time
  // again after each return.
  void wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, time_point deadline) override {
    cv.wait_until(lock, deadline);
  }
};

// One answer from the prompt's completion handler to the waiting request. Once the waiter
// gives up the channel is closed and a late answer goes nowhere.
struct Channel {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<bool> value;
  bool closed = false;       // the waiter left
  bool sender_gone = false;  // the handler was dropped without answering
};

// The sending end, shared by the copies of the completion handler. Its destructor runs when the
// last copy goes, which is how the waiter learns that no answer can come any more.
struct Sender {
  explicit Sender(std::shared_ptr<Channel> c) : channel(std::move(c)) {}
  ~Sender() {
    std::lock_guard<std::mutex> g(channel->mutex);
    // After a normal answer the value is already set, so dropping the handler does not mark it as
    // lost.
    if (!channel->value) channel->sender_gone = true;
    channel->cv.notify_all();
  }
  void send(bool granted) {
    std::lock_guard<std::mutex> g(channel->mutex);
    if (channel->closed || channel->value) return;
    channel->value = granted;
    channel->cv.notify_all();
  }
  std::shared_ptr<Channel> channel;
};

}  // namespace

MonotonicClock& system_monotonic_clock() {
  static SteadyClock clock;
  return clock;
}

std::string media_status_text(int value) {
  switch (value) {
    case 0: return "not-determined";
    case 1: return "restricted";
    case 2: return "denied";
    case 3: return "authorized";
    default: return "unknown";
  }
}

std::string media_permission_status(platform::MediaAccess& access, std::string_view kind) {
  auto k = platform::media_kind_of(kind);
  if (!k) return "unknown";
  return media_status_text(access.status(*k));
}

bool request_media_permission(platform::MediaAccess& access, std::string_view kind, MonotonicClock& clock) {
  auto k = platform::media_kind_of(kind);
  if (!k) return false;
  if (media_status_text(access.status(*k)) == "authorized") return true;

  auto channel = std::make_shared<Channel>();
  const auto deadline = clock.now() + kMediaPromptBound;
  {
    // The block drops this function's own reference before the wait. If it lived on, a handler
    // discarded unanswered would not run ~Sender, and the request would sit out the full 120
    // seconds.
    auto sender = std::make_shared<Sender>(channel);
    access.request(*k, [sender](bool granted) { sender->send(granted); });
  }
  // Locked only after the request is made, so a handler called at once on this thread can still
  // take the mutex.
  std::unique_lock<std::mutex> lock(channel->mutex);
  for (;;) {
    if (channel->value) return *channel->value;
    if (channel->sender_gone || clock.now() >= deadline) break;
    clock.wait_until(channel->cv, lock, deadline);
  }
  channel->closed = true;
  return false;
}

bool ask_media_permission_again(platform::MediaAccess& access, std::string_view kind, MonotonicClock& clock) {
  auto k = platform::media_kind_of(kind);
  if (!k) return false;
  access.forget_refusal(*k);
  return request_media_permission(access, kind, clock);
}

bool media_capture_allowed(const MediaState& media, const std::string& kind) {
  return media.access && media_permission_status(*media.access, kind) == "authorized";
}

std::string installed_media_status(const MediaState& media, std::string_view kind) {
  return media.access ? media_permission_status(*media.access, kind) : std::string("unknown");
}

Outcome cmd_media_permission_status(const Invocation& inv, CommandContext& ctx) {
  std::string kind;
  auto kind_arg = read_text(inv, "kind");
  if (!kind_arg) return Outcome::failure(kind_arg.error());
  kind = std::move(kind_arg).value();
  return Outcome::success(installed_media_status(ctx.state.media, kind));
}

// A task: the wait for the prompt runs on the blocking pool, once per open prompt; every
// command's worker waits for that answer, or for the description of its failure.
Outcome cmd_request_media_permission(const Invocation& inv, CommandContext& ctx) {
  std::string kind;
  auto kind_arg = read_text(inv, "kind");
  if (!kind_arg) return Outcome::failure(kind_arg.error());
  kind = std::move(kind_arg).value();
  std::shared_ptr<platform::MediaAccess> access = ctx.state.media.access;
  if (!access || !platform::media_kind_of(kind)) return Outcome::success(false);
  // `again`: the user chose to allow a kind refused before, so the refusal is asked anew.
  bool again = false;
  if (inv.args.is_object() && inv.args.contains("again")) {
    auto again_arg = read_bool(inv, "again");
    if (!again_arg) return Outcome::failure(again_arg.error());
    again = again_arg.value();
  }
  auto k = *platform::media_kind_of(kind);
  // The outer lambda runs inside `join`, so its reference to `ctx` stays valid. The posted task
  // may run later and copies what it needs, including the shared backend pointer. A request that
  // joins an open prompt gets that prompt's answer, and its own `again` has no effect.
  auto answer = ctx.state.media.prompts.join(k, [&ctx, access, kind, again](std::shared_ptr<PromptCoalescer::Reply> reply) {
    ctx.app.blocking().post([reply, access, kind, again] {
      try {
        reply->grant(again ? ask_media_permission_again(*access, kind) : request_media_permission(*access, kind));
      } catch (...) {
        reply->fail(std::current_exception());
      }
    });
  });
  try {
    return Outcome::success(answer.get());
  } catch (const std::exception& e) {
    return Outcome::failure(e.what());
  } catch (...) {
    return Outcome::failure("the permission request was lost");
  }
}

}  // namespace ov
