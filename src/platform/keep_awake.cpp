/*
 * Takes and releases inhibitors over D-Bus, with a time limit on the blocking bus work. A take
 * checks the request's text, starts a Deadline, opens a private bus connection and calls the
 * service. The returned object owns what keeps the inhibitor alive: the connection and cookie for
 * the display, or a file descriptor for system idle. Destroying that object gives the inhibitor
 * back, and for the display this is another round of blocking calls with its own time limit.
 */
#include "keep_awake.h"

#include "common/text.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ov {
namespace {

using ov::fail;

// Takes over the error: the message is copied before the error is freed, so the caller must not
// use `e` afterwards.
std::string take_error_text(GError* e) {
  std::string text = e && e->message ? e->message : "unknown error";
  if (e) g_error_free(e);
  return text;
}

// Cancels its GCancellable when the deadline passes, so every blocking GIO step taking it
// (finding the bus, connecting, authenticating, the call) ends by then.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds within)
      : cancellable_(g_cancellable_new()), ms_(static_cast<int>(within.count())) {
    auto at = std::chrono::steady_clock::now() + within;
    // Started in the constructor body, once the mutex, the condition variable and the flag it uses
    // exist.
    timer_ = std::thread([this, at] {
      std::unique_lock<std::mutex> lock(mutex_);
      // wait_until returns the predicate's value, so it cancels only if the time ran out with
      // finished_ still false. A finish signalled before the thread began waiting is seen too.
      if (!done_cv_.wait_until(lock, at, [this] { return finished_; })) g_cancellable_cancel(cancellable_);
    });
  }
  ~Deadline() {
    {
      std::lock_guard<std::mutex> g(mutex_);
      // Set under the mutex, so the change cannot fall between the timer's check and its wait and
      // leave the join waiting out the whole deadline.
      finished_ = true;
    }
    done_cv_.notify_all();
    // The thread may still be using cancellable_, so it has to end before the reference is
    // dropped.
    timer_.join();
    g_object_unref(cancellable_);
  }
  // The timer thread holds `this`, so the object must stay where it was built.
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  // Borrowed: the pointer is good only while this Deadline lives.
  GCancellable* cancellable() const { return cancellable_; }
  // The D-Bus call's own time-out: the whole budget (the cancellable ends it earlier if needed).
  int call_timeout_ms() const { return ms_ > 0 ? ms_ : 1; }

 private:
  GCancellable* cancellable_;
  // GDBus reads -1 as its default time-out, which is why call_timeout_ms raises values below 1 to
  // 1.
  int ms_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool finished_ = false;
  std::thread timer_;
};

// A private connection: the shared one would end the process if its bus went away.
GDBusConnection* open_bus(GBusType type, GCancellable* cancel, GError** e) {
  gchar* address = g_dbus_address_get_for_bus_sync(type, cancel, e);
  if (!address) return nullptr;
  // The message-bus flag makes GDBus register with the bus as part of connecting, which a bus
  // requires before other calls.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, e);
  g_free(address);
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

// D-Bus strings must be valid UTF-8, and a NUL inside one would silently cut it short when passed
// through c_str().
ov::Status describable(const AssertionRequest& r) {
  for (const std::string* s : {&r.app_name, &r.reason, &r.identifier}) {
    if (!text::is_utf8(*s) || s->find('\0') != std::string::npos)
      return fail("builder: the hold's names must be valid UTF-8 text");
  }
  return ov::done();
}

// A ScreenSaver inhibit cookie; released with UnInhibit on the same connection (the service
// drops a connection's inhibits when it goes away, so the connection is kept).
class ScreenSaverInhibit final : public PowerAssertion {
 public:
  // Takes over the caller's reference to `bus`.
  ScreenSaverInhibit(GDBusConnection* bus, guint32 cookie, std::chrono::milliseconds deadline)
      : bus_(bus), cookie_(cookie), deadline_(deadline) {}
  ~ScreenSaverInhibit() override {
    // Release gets a fresh time budget, so destroying the assertion can block the calling thread.
    Deadline within(deadline_);
    // NO_AUTO_START keeps a release from launching the service. The error is dropped because a
    // destructor has nobody to report it to.
    GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                              "org.freedesktop.ScreenSaver", "UnInhibit", g_variant_new("(u)", cookie_),
                                              nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, within.call_timeout_ms(),
                                              within.cancellable(), nullptr);
    if (r) g_variant_unref(r);
    // Closing the connection gives back the inhibit even when UnInhibit did not get through.
    g_dbus_connection_close_sync(bus_, within.cancellable(), nullptr);
    g_object_unref(bus_);
  }

 private:
  GDBusConnection* bus_;
  guint32 cookie_;
  std::chrono::milliseconds deadline_;
};

// A logind inhibitor: held for as long as its file descriptor is open.
class LogindInhibit final : public PowerAssertion {
 public:
  // Takes ownership of `fd`, which must be open.
  explicit LogindInhibit(int fd) : fd_(fd) {}
  ~LogindInhibit() override { close(fd_); }

 private:
  int fd_;
};

class DbusPowerAssertions final : public PowerAssertions {
 public:
  explicit DbusPowerAssertions(std::chrono::milliseconds deadline) : deadline_(deadline) {}

  ov::Result<std::unique_ptr<PowerAssertion>> take(const AssertionRequest& r) override {
    if (auto ok = describable(r); !ok) return fail(ok.error());
    // One budget covers both connecting and calling: if connecting uses 1500 ms of 2000, the call
    // is cancelled after about 500.
    Deadline within(deadline_);
    return r.kind == AssertionKind::Display ? take_display(r, within) : take_idle(r, within);
  }

 private:
  ov::Result<std::unique_ptr<PowerAssertion>> take_display(const AssertionRequest& r, const Deadline& within) {
    GError* e = nullptr;
    GDBusConnection* bus = open_bus(G_BUS_TYPE_SESSION, within.cancellable(), &e);
    if (!bus) return fail("system: " + take_error_text(e));
    // The expected type "(u)" turns a reply of another shape into an error, so the unpacking below
    // can rely on it. The call consumes the floating argument tuple.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit",
        g_variant_new("(ss)", r.app_name.c_str(), r.reason.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        within.call_timeout_ms(), within.cancellable(), &e);
    if (!reply) {
      g_object_unref(bus);
      return fail("system: " + take_error_text(e));
    }
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    // From here the assertion owns the connection; the failure paths above release it themselves.
    return std::unique_ptr<PowerAssertion>(std::make_unique<ScreenSaverInhibit>(bus, cookie, deadline_));
  }

  ov::Result<std::unique_ptr<PowerAssertion>> take_idle(const AssertionRequest& r, const Deadline& within) {
    GError* e = nullptr;
    GDBusConnection* bus = open_bus(G_BUS_TYPE_SYSTEM, within.cancellable(), &e);
    if (!bus) return fail("system: " + take_error_text(e));
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "idle", r.app_name.c_str(), r.reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, within.call_timeout_ms(), nullptr, &fds, within.cancellable(), &e);
    if (!reply) {
      g_object_unref(bus);
      if (fds) g_object_unref(fds);
      return fail("system: " + take_error_text(e));
    }
    // An "h" value is an index into the descriptor list sent with the reply, not a descriptor
    // itself.
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    // The descriptor has already arrived and alone holds the inhibitor, so this connection is not
    // needed any longer.
    g_dbus_connection_close_sync(bus, within.cancellable(), nullptr);
    // Returns a duplicate that the caller owns, so releasing the list closes only the list's own
    // copy.
    int fd = fds ? g_unix_fd_list_get(fds, index, &e) : -1;
    if (fds) g_object_unref(fds);
    g_object_unref(bus);
    // Without a descriptor list no GError was set, hence the fixed text.
    if (fd < 0) return fail("system: " + (e ? take_error_text(e) : std::string("logind answered no inhibitor")));
    return std::unique_ptr<PowerAssertion>(std::make_unique<LogindInhibit>(fd));
  }

  std::chrono::milliseconds deadline_;
};

}  // namespace

std::unique_ptr<PowerAssertions> make_dbus_power_assertions(std::chrono::milliseconds deadline) {
  return std::make_unique<DbusPowerAssertions>(deadline);
}

}  // namespace ov
