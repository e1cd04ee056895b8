/*
 * Runs permission requests against a fake backend whose status and answers the test sets, mostly
 * with a clock that stands still until told to move, so long timeouts pass without real waiting. A
 * request asks the backend, then waits on the clock until the handler answers, is dropped, or the
 * deadline comes; counters of requests and waits show whether a prompt or a wait happened at all.
 * Later tests cover requests joining one open prompt, decisions kept on disk and read when the
 * Linux backend starts, the check that allows capture, and asking again after a refusal.
 */
#include "media/media_permission.h"
#include "platform/media_access.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

using ov::platform::FakeMediaAccess;
using ov::platform::MediaKind;
using ov::platform::MediaStatus;
using namespace std::chrono_literals;

namespace {

// A clock that moves only when the test says so: each wait hands control to `on_wait`, which
// may answer the request and advance the time. Without it a wait jumps to the deadline.
class ScriptedClock : public ov::MonotonicClock {
 public:
  time_point now() override { return now_; }
  // The condition variable is not used. The lock is released around the callback, as a real wait
  // would do, so a handler that answers from inside `on_wait` can take the same mutex on this one
  // thread instead of deadlocking.
  void wait_until(std::condition_variable&, std::unique_lock<std::mutex>& lock, time_point deadline) override {
    ++waits;
    lock.unlock();
    if (on_wait) on_wait(deadline);
    else now_ = deadline;
    lock.lock();
  }
  void advance(std::chrono::steady_clock::duration d) { now_ += d; }
  time_point start() const { return start_; }
  std::function<void(time_point)> on_wait;
  int waits = 0;

 private:
  // Must stay declared before `now_`, which is initialised from it. Tests measure time as a
  // difference from this point.
  time_point start_ = std::chrono::steady_clock::time_point{} + 1000s;
  time_point now_ = start_;
};

}  // namespace

TEST(MediaPermissionStatus, MapsStatusValuesAndKinds) {
  FakeMediaAccess access;
  struct Case { int value; const char* text; };
  // The values 4 and -1 lie outside the four known statuses, and must give "unknown" rather than
  // the nearest known text.
  for (Case c : {Case{0, "not-determined"}, Case{1, "restricted"}, Case{2, "denied"}, Case{3, "authorized"},
                 Case{4, "unknown"}, Case{-1, "unknown"}}) {
    access.set_status(MediaKind::audio, c.value);
    access.set_status(MediaKind::video, c.value);
    EXPECT_EQ(ov::media_permission_status(access, "audio"), c.text) << c.value;
    EXPECT_EQ(ov::media_permission_status(access, "video"), c.text) << c.value;
  }
  // Audio is authorized here so that a loose match of "Audio" or "audio " would show up as
  // "authorized" instead of "unknown".
  access.set_status(MediaKind::audio, 3);
  for (const char* kind : {"Audio", "VIDEO", "", "audio ", "mic", "camera"})
    EXPECT_EQ(ov::media_permission_status(access, kind), "unknown") << kind;
  // Reading a status must not prompt, whatever the kind or value.
  EXPECT_EQ(access.requests(), 0);
}

TEST(RequestMediaPermission, NoPromptForUnknownKindOrWhenAuthorized) {
  FakeMediaAccess access;
  ScriptedClock clock;
  for (const char* kind : {"Audio", "microphone", ""}) EXPECT_FALSE(ov::request_media_permission(access, kind, clock));
  access.set_status(MediaKind::audio, 3);
  EXPECT_TRUE(ov::request_media_permission(access, "audio", clock));
  // Both counters at zero show that these calls return before asking the backend, not that a
  // prompt was quickly answered.
  EXPECT_EQ(access.requests(), 0);
  EXPECT_EQ(clock.waits, 0);
}

TEST(RequestMediaPermission, AnswerWithinTheBound) {
  // Both answers are tried, so a result fixed at true or false would fail one of the rounds.
  for (bool granted : {true, false}) {
    FakeMediaAccess access;
    access.set_status(MediaKind::video, 0);
    ScriptedClock clock;
    clock.on_wait = [&](ScriptedClock::time_point deadline) {
      // The deadline is measured from the moment of the request, so the whole bound is available
      // to the user.
      EXPECT_EQ(deadline - clock.start(), ov::kMediaPromptBound);
      clock.advance(119s);
      access.answer(granted);
    };
    EXPECT_EQ(ov::request_media_permission(access, "video", clock), granted);
    EXPECT_EQ(access.requests(), 1);
  }
}

TEST(RequestMediaPermission, AnsweredAtOnceByTheSystem) {
  FakeMediaAccess access;
  access.set_status(MediaKind::audio, 2);
  // The answer arrives from inside the request itself, before waiting could begin. Zero waits
  // shows that the result is looked at before sleeping; otherwise this wake-up would be missed.
  access.on_request = [](FakeMediaAccess& a) { a.answer(false); };
  ScriptedClock clock;
  EXPECT_FALSE(ov::request_media_permission(access, "audio", clock));
  EXPECT_EQ(clock.waits, 0);
}

TEST(RequestMediaPermission, UnansweredPromptTimesOutAndALateGrantIsIgnored) {
  FakeMediaAccess access;
  ScriptedClock clock;
  int wakeups = 0;
  // The first two wake-ups bring the time to 50 s and 100 s after the start, with no answer, so
  // the request must wait again. The third moves the time exactly onto the deadline, which ends
  // the wait with false.
  clock.on_wait = [&](ScriptedClock::time_point deadline) {
    // Spurious wake-ups before the deadline keep waiting.
    if (++wakeups < 3) clock.advance(50s);
    else clock.advance(deadline - clock.now());
  };
  EXPECT_FALSE(ov::request_media_permission(access, "audio", clock));
  EXPECT_EQ(clock.now() - clock.start(), ov::kMediaPromptBound);
  EXPECT_EQ(wakeups, 3);
  // The user answers after the request gave up: the handler still runs, harmlessly.
  EXPECT_TRUE(access.answer(true));
}

TEST(RequestMediaPermission, DroppedHandlerAnswersFalseAtOnce) {
  FakeMediaAccess access;
  ScriptedClock clock;
  // The handler is destroyed without being called, which must count as a refusal and not leave the
  // caller waiting.
  clock.on_wait = [&](ScriptedClock::time_point) { access.drop(); };
  EXPECT_FALSE(ov::request_media_permission(access, "audio", clock));
  // The time has not moved, so the false came from the dropped handler and not from the timeout.
  EXPECT_EQ(clock.now(), clock.start());
}

TEST(RequestMediaPermission, GrantFromAnotherThreadWakesTheRealClock) {
  FakeMediaAccess access;
  std::thread answerer;
  // Without a clock argument the request sleeps for real, so this covers the wake-up across
  // threads. The short sleep makes it likely that the caller is already waiting when the answer
  // comes.
  access.on_request = [&answerer](FakeMediaAccess& a) {
    answerer = std::thread([&a] {
      std::this_thread::sleep_for(5ms);
      a.answer(true);
    });
  };
  EXPECT_TRUE(ov::request_media_permission(access, "audio"));
  // Needed before the locals go: the thread uses `access` by reference, and destroying a thread
  // that is still joinable ends the program.
  answerer.join();
}

TEST(PromptCoalescer, RequestsWhileAPromptIsOpenJoinItsAnswer) {
  ov::PromptCoalescer prompts;
  // Holds each prompt's reply so the test can answer it later: index 0 is the first audio prompt,
  // 1 the video prompt, 2 the second audio prompt.
  std::vector<std::shared_ptr<ov::PromptCoalescer::Reply>> started;
  auto start = [&started](std::shared_ptr<ov::PromptCoalescer::Reply> r) { started.push_back(std::move(r)); };
  auto first = prompts.join(MediaKind::audio, start);
  auto second = prompts.join(MediaKind::audio, start);
  auto camera = prompts.join(MediaKind::video, start);
  ASSERT_EQ(started.size(), 2u) << "one prompt per kind";
  EXPECT_TRUE(prompts.open(MediaKind::audio));
  started[0]->grant(true);
  started[0]->grant(false);  // a second reply is ignored
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_FALSE(prompts.open(MediaKind::audio));
  // A zero wait only polls. Video is still unanswered, so the audio answer did not leak into the
  // other kind.
  EXPECT_EQ(camera.wait_for(0s), std::future_status::timeout);

  // Once answered, the next request asks again; a failure reaches every waiter.
  auto third = prompts.join(MediaKind::audio, start);
  ASSERT_EQ(started.size(), 3u);
  started[2]->fail(std::make_exception_ptr(std::runtime_error("pool stopped")));
  EXPECT_THROW(third.get(), std::runtime_error);
  // A starter that throws must not throw out of `join`: the exception is delivered through the
  // returned future, and the kind is not left open, so a later request can prompt again.
  auto thrown = prompts.join(MediaKind::audio, [](std::shared_ptr<ov::PromptCoalescer::Reply>) { throw std::runtime_error("no"); });
  EXPECT_THROW(thrown.get(), std::runtime_error);
  EXPECT_FALSE(prompts.open(MediaKind::audio));
  // The video prompt has stayed pending through both audio failures and still takes its own
  // answer.
  started[1]->grant(false);
  EXPECT_FALSE(camera.get());
}

TEST(MediaRecord, ReadsWritesAndIgnoresJunk) {
  // The process id keeps test runs going on at the same time out of each other's folders.
  auto dir = std::filesystem::temp_directory_path() / ("ov-media-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The "sub" folder does not exist yet: reading must give an empty record, and writing must
  // create the folder.
  auto file = dir / "sub" / "media-access.json";
  EXPECT_TRUE(ov::platform::read_media_record(file).empty());
  ASSERT_TRUE(ov::platform::write_media_record(file, {{MediaKind::audio, MediaStatus::authorized},
                                                      {MediaKind::video, MediaStatus::denied}}));
  auto back = ov::platform::read_media_record(file);
  EXPECT_EQ(back[MediaKind::audio], MediaStatus::authorized);
  EXPECT_EQ(back[MediaKind::video], MediaStatus::denied);

  auto backend = ov::platform::make_linux_media_access(file);
  EXPECT_EQ(ov::media_permission_status(*backend, "audio"), "authorized");
  EXPECT_EQ(ov::media_permission_status(*backend, "video"), "denied");
  // Decided kinds answer without a prompt.
  EXPECT_TRUE(ov::request_media_permission(*backend, "audio"));
  EXPECT_FALSE(ov::request_media_permission(*backend, "video"));

  // The record is read when the backend starts.
  for (const char* junk : {"not json", "[]", "{\"audio\": 3, \"video\": \"AUTHORIZED\"}"}) {
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // backend reads it. The last sample is valid JSON, but a number or a word in capitals is not a
    // decision.
    std::ofstream(file) << junk;
    auto fresh = ov::platform::make_linux_media_access(file);
    EXPECT_EQ(ov::media_permission_status(*fresh, "audio"), "not-determined") << junk;
    EXPECT_EQ(ov::media_permission_status(*fresh, "video"), "not-determined") << junk;
  }
  std::filesystem::remove_all(dir);
}

TEST(MediaCapture, AllowedOnlyWhenAuthorized) {
  auto access = std::make_shared<FakeMediaAccess>();
  ov::MediaState media;
  // With no backend installed, capture is refused and the status is "unknown".
  EXPECT_FALSE(ov::media_capture_allowed(media, "audio"));
  EXPECT_EQ(ov::installed_media_status(media, "audio"), "unknown");
  media.access = access;
  for (int v : {0, 1, 2, 3}) {
    access->set_status(MediaKind::audio, v);
    EXPECT_EQ(ov::media_capture_allowed(media, "audio"), v == 3) << v;
  }
  EXPECT_FALSE(ov::media_capture_allowed(media, "video"));
}

// A refusal is not final: asking again forgets it and prompts once more; an authorized kind
// is not prompted.
TEST(RequestMediaPermission, AskingAgainAfterARefusalPrompts) {
  FakeMediaAccess access;
  ScriptedClock clock;
  clock.on_wait = [&](ScriptedClock::time_point) { access.answer(true); };
  access.set_status(MediaKind::audio, 2);
  EXPECT_TRUE(ov::ask_media_permission_again(access, "audio", clock));
  EXPECT_EQ(access.requests(), 1);
  access.set_status(MediaKind::video, 3);
  EXPECT_TRUE(ov::ask_media_permission_again(access, "video", clock));
  EXPECT_FALSE(ov::ask_media_permission_again(access, "Audio", clock));
  // Still one: neither the authorized video kind nor the misspelt "Audio" added a prompt.
  EXPECT_EQ(access.requests(), 1);
}

TEST(MediaRecord, ForgettingARefusalLeavesOtherDecisions) {
  auto dir = std::filesystem::temp_directory_path() / ("ov-media-again-" + std::to_string(::getpid()));
  auto file = dir / "media-access.json";
  ASSERT_TRUE(ov::platform::write_media_record(file, {{MediaKind::audio, MediaStatus::denied},
                                                      {MediaKind::video, MediaStatus::restricted}}));
  auto backend = ov::platform::make_linux_media_access(file);
  // Only a denial can be forgotten. The same call on the restricted video kind below changes
  // nothing.
  backend->forget_refusal(MediaKind::audio);
  backend->forget_refusal(MediaKind::video);
  EXPECT_EQ(ov::media_permission_status(*backend, "audio"), "not-determined");
  EXPECT_EQ(ov::media_permission_status(*backend, "video"), "restricted");
  // A restricted kind still answers false without a prompt.
  EXPECT_FALSE(ov::ask_media_permission_again(*backend, "video"));
  std::filesystem::remove_all(dir);
}
