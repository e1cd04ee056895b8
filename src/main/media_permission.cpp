/*
 * Keeps one process-wide media-access backend and one set of open prompts, and answers permission
 * questions from them. The backend pointer is swapped and copied under its own mutex, while the
 * prompts are guarded by the coalescer's. A request command joins or starts a prompt; the starter
 * posts a task that calls the backend, waits on a Channel for the handler's answer and settles the
 * shared Reply. Until a backend is installed, statuses read "unknown", and capture checks and
 * requests come out false.
 */
#include "media_permission.h"

#include "webhost/app.h"

#include <exception>
#include <future>
#include <optional>

namespace ov {
namespace {

class SteadyClock : public MonotonicClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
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

struct Sender {
  explicit Sender(std::shared_ptr<Channel> c) : channel(std::move(c)) {}
  // The guard is released at the end of the body, before the `channel` member is destroyed, so the
  // mutex outlives its lock even if this was the last reference.
  ~Sender() {
    std::lock_guard<std::mutex> g(channel->mutex);
    if (!channel->value) channel->sender_gone = true;
    channel->cv.notify_all();
  }
  void send(bool granted) {
    std::lock_guard<std::mutex> g(channel->mutex);
    // The first answer counts; a second one, or one after the waiter has left, is dropped.
    if (channel->closed || channel->value) return;
    channel->value = granted;
    channel->cv.notify_all();
  }
  std::shared_ptr<Channel> channel;
};

std::mutex g_access_mutex;
std::shared_ptr<platform::MediaAccess> g_access;
PromptCoalescer g_prompts;

// Hands out a shared copy, so a caller keeps its backend alive even if another is installed
// meanwhile, and the mutex is not held during backend calls.
std::shared_ptr<platform::MediaAccess> current_access() {
  std::lock_guard<std::mutex> g(g_access_mutex);
  return g_access;
}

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
    // The handler must end up as the sole owner of the Sender, so that discarding it unanswered
    // wakes the wait below through ~Sender. Hence the inner scope for this local reference.
    auto sender = std::make_shared<Sender>(channel);
    access.request(*k, [sender](bool granted) { sender->send(granted); });
  }
  std::unique_lock<std::mutex> lock(channel->mutex);
  for (;;) {
    // The value is tested before the time, so an answer stored just as the deadline passes still
    // wins. Looping covers spurious wakes.
    if (channel->value) return *channel->value;
    if (channel->sender_gone || clock.now() >= deadline) break;
    clock.wait_until(channel->cv, lock, deadline);
  }
  // Set while the lock is still held, so a handler answering now either stored its value before
  // the last check or finds the channel closed.
  channel->closed = true;
  return false;
}

bool ask_media_permission_again(platform::MediaAccess& access, std::string_view kind, MonotonicClock& clock) {
  auto k = platform::media_kind_of(kind);
  if (!k) return false;
  // Must come before the request, which reads the status afresh and prompts unless it is
  // "authorized".
  access.forget_refusal(*k);
  return request_media_permission(access, kind, clock);
}

// Only the caller that finds no entry for the kind runs `start`; the others return the existing
// future, and their `start` is not called. An exception from `start` becomes the answer, so no one
// who joined is left waiting on it.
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
  if (it != open_.end() && it->second.get() == &reply) open_.erase(it);
  return true;
}

bool PromptCoalescer::open(platform::MediaKind kind) {
  std::lock_guard<std::mutex> g(mutex_);
  return open_.count(kind) > 0;
}

void PromptCoalescer::Reply::grant(bool granted) {
  // `close` returns true once per reply, which keeps the promise from being set twice; a second
  // set would throw. The entry is already gone when the value is set, so a later request opens a
  // new prompt.
  if (owner->close(*this)) promise.set_value(granted);
}

void PromptCoalescer::Reply::fail(std::exception_ptr error) {
  if (owner->close(*this)) promise.set_exception(error);
}

void install_media_access(std::shared_ptr<platform::MediaAccess> access) {
  std::lock_guard<std::mutex> g(g_access_mutex);
  g_access = std::move(access);
}

bool media_capture_allowed(const std::string& kind) {
  auto access = current_access();
  return access && media_permission_status(*access, kind) == "authorized";
}

std::string installed_media_status(std::string_view kind) {
  auto access = current_access();
  return access ? media_permission_status(*access, kind) : std::string("unknown");
}

Outcome cmd_media_permission_status(const Invocation& inv, CommandContext&) {
  std::string kind;
  if (auto e = read_text(inv, "kind", kind)) return Outcome::failure(*e);
  return Outcome::success(installed_media_status(kind));
}

// A task: the wait for the prompt runs on the blocking pool, once per open prompt; every
// command's worker waits for that answer, or for the description of its failure.
Outcome cmd_request_media_permission(const Invocation& inv, CommandContext& ctx) {
  std::string kind;
  if (auto e = read_text(inv, "kind", kind)) return Outcome::failure(*e);
  auto access = current_access();
  if (!access || !platform::media_kind_of(kind)) return Outcome::success(false);
  // `again`: the user chose to allow a kind refused before, so the refusal is asked anew.
  bool again = false;
  // A missing `again` means false, but one that is present and cannot be read fails the command.
  if (inv.args.is_object() && inv.args.contains("again"))
    if (auto e = read_bool(inv, "again", again)) return Outcome::failure(*e);
  auto k = *platform::media_kind_of(kind);
  auto answer = g_prompts.join(k, [&ctx, access, kind, again](std::shared_ptr<PromptCoalescer::Reply> reply) {
    ctx.app.blocking().post([reply, access, kind, again] {
      try {
        reply->grant(again ? ask_media_permission_again(*access, kind) : request_media_permission(*access, kind));
      } catch (...) {
        reply->fail(std::current_exception());
      }
    });
  });
  try {
    // Rethrows here what the pool task caught, so a backend's exception becomes this command's
    // failure text.
    return Outcome::success(answer.get());
  } catch (const std::exception& e) {
    return Outcome::failure(e.what());
  } catch (...) {
    return Outcome::failure("the permission request was lost");
  }
}

}  // namespace ov
