/*
 * Checks that switching keep-awake on takes a display and an idle assertion as one hold, and that
 * switching it off releases both. set_keep_awake keeps the hold in a slot owned by the caller, so
 * repeated calls on the same slot see what earlier ones left there. Most tests pass it a fake that
 * logs takes and releases; the last one drives the D-Bus backend against a socket that stays
 * silent.
 */
#include "overlay/keep_awake_command.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records every take and release; can refuse one kind with a given error.
class FakeAssertions : public ov::PowerAssertions {
 public:
  struct Log {
    std::vector<std::string> lines;
    int live = 0;
  };
  class Held : public ov::PowerAssertion {
   public:
    Held(std::shared_ptr<Log> log, std::string name) : log_(std::move(log)), name_(std::move(name)) { ++log_->live; }
    ~Held() override {
      --log_->live;
      log_->lines.push_back("release " + name_);
    }

   private:
    // Shared, not borrowed: the tests declare the slot before the fake, so a hold still in the
    // slot is destroyed after the fake, and its destructor must still find the log.
    std::shared_ptr<Log> log_;
    std::string name_;
  };

  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::optional<ov::AssertionKind> refuse;
  std::string refusal = "system: denied";

  ov::Result<std::unique_ptr<ov::PowerAssertion>> take(const ov::AssertionRequest& r) override {
    std::string name = r.kind == ov::AssertionKind::Display ? "display" : "idle";
    // Logged before the refusal is decided, so a refused take also leaves a line. The tests rely
    // on that to see how far an attempt got.
    log->lines.push_back("take " + name + " " + r.app_name + " / " + r.reason);
    // An empty optional equals no kind, so nothing is refused unless a test sets it.
    if (refuse == r.kind) return ov::fail(refusal);
    return std::unique_ptr<ov::PowerAssertion>(std::make_unique<Held>(log, name));
  }
};

using Slot = ov::LockedSlot<std::shared_ptr<ov::KeepAwakeHold>>;

TEST(KeepAwake, OnIsIdempotentAndOffReleasesBoth) {
  Slot slot;
  FakeAssertions fake;
  auto a = ov::set_keep_awake(slot, fake, true);
  EXPECT_TRUE(a.ok());
  EXPECT_TRUE(a.value_or(false));
  a = ov::set_keep_awake(slot, fake, true);
  EXPECT_TRUE(a.ok() && a.value());
  EXPECT_EQ(fake.log->live, 2);  // one hold: display and idle, taken once
  EXPECT_EQ(fake.log->lines,
            (std::vector<std::string>{"take display Orlavoce / Orlavoce session in progress",
                                      "take idle Orlavoce / Orlavoce session in progress"}));
  // The second round finds no hold and must still succeed. The log ends at four lines, two takes
  // and two releases, so nothing is released twice.
  for (int i = 0; i < 2; ++i) {
    a = ov::set_keep_awake(slot, fake, false);
    EXPECT_TRUE(a.ok());
    // The fallback is the opposite of the expected value, so an error cannot pass for "off".
    EXPECT_FALSE(a.value_or(true));
  }
  EXPECT_EQ(fake.log->live, 0);
  EXPECT_EQ(fake.log->lines.size(), 4u);
}

TEST(KeepAwake, FailedTakeRollsBackAndLeavesNoHold) {
  struct Case {
    ov::AssertionKind refuse;
    std::string error;
    std::vector<std::string> log;
  } cases[] = {
      {ov::AssertionKind::Display, "system: org.freedesktop.DBus.Error.ServiceUnknown: no screensaver",
       {"take display Orlavoce / Orlavoce session in progress"}},
      {ov::AssertionKind::SystemIdle, "builder: bad name",
       {"take display Orlavoce / Orlavoce session in progress", "take idle Orlavoce / Orlavoce session in progress",
        "release display"}},
  };
  for (const auto& c : cases) {
    Slot slot;
    FakeAssertions fake;
    fake.refuse = c.refuse;
    fake.refusal = c.error;
    auto a = ov::set_keep_awake(slot, fake, true);
    EXPECT_FALSE(a.ok());
    EXPECT_FALSE(a.value_or(false));
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(fake.log->lines, c.log);
    EXPECT_EQ(fake.log->live, 0);
    // The slot stayed empty: a later attempt tries again and can succeed.
    fake.refuse.reset();
    a = ov::set_keep_awake(slot, fake, true);
    EXPECT_TRUE(a.ok() && a.value());
    EXPECT_EQ(fake.log->live, 2);
  }
}

TEST(KeepAwake, BrokenSlotAnswersThePoisonedLockText) {
  Slot slot;
  // An exception thrown inside with() marks the slot as broken for good. The next call must return
  // that as an error before it takes any assertion, hence the empty log below.
  try {
    (void)slot.with([](auto&) { throw std::runtime_error("inside"); });
  } catch (const std::exception&) {
  }
  FakeAssertions fake;
  auto a = ov::set_keep_awake(slot, fake, true);
  EXPECT_FALSE(a.ok());
  EXPECT_EQ(a.error(), "poisoned lock: another task failed inside");
  EXPECT_TRUE(fake.log->lines.empty());
}

// A bus that accepts the connection and then never says a word: the take must still end, by
// its deadline, with the system's error.
TEST(KeepAwake, ABusThatNeverAnswersFailsTheTakeByItsDeadline) {
  auto path = std::filesystem::temp_directory_path() / ("ov-silent-bus-" + std::to_string(::getpid()));
  // bind fails when the path already exists, so a socket left by an earlier process with the same
  // id is removed first.
  std::filesystem::remove(path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Nothing ever calls accept. The kernel completes the connection from the backlog, so the client
  // connects and then waits for a reply that does not come.
  ASSERT_EQ(::listen(fd, 4), 0);
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied, because setenv may invalidate the text that getenv pointed to. Afterwards the pointer
  // only tells whether the variable was set at all.
  std::string kept = before ? before : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path.string()).c_str(), 1);

  auto backend = ov::make_dbus_power_assertions(std::chrono::milliseconds(300));
  // The take runs on its own thread so the test can stop waiting and report a hang. 20 seconds is
  // far above the 300 ms deadline, which leaves room for a slow machine.
  auto taking = std::async(std::launch::async, [&] {
    return backend->take({ov::AssertionKind::Display, "Orlavoce", "net.kelvara.desktop", "reading"});
  });
  auto ended = taking.wait_for(std::chrono::seconds(20));
  ASSERT_EQ(ended, std::future_status::ready) << "the take waited past its deadline";
  auto taken = taking.get();
  EXPECT_FALSE(taken);
  if (!taken) {
    EXPECT_EQ(taken.error().rfind("system: ", 0), 0u) << taken.error();
  }

  if (before)
    setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::close(fd);
  std::filesystem::remove(path);
}

}  // namespace
