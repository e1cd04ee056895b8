#include "keep_awake.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace ov {
namespace {

std::string take_error_text(GError* e) {
  std::string text = e && e->message ? e->message : "unknown error";
  if (e) g_error_free(e);
  return text;
}

// A private connection: the shared one would end the process if its bus went away.
GDBusConnection* open_bus(GBusType type, GError** e) {
  gchar* address = g_dbus_address_get_for_bus_sync(type, nullptr, e);
  if (!address) return nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, e);
  g_free(address);
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

bool describable(const AssertionRequest& r, std::string& error) {
  for (const std::string* s : {&r.app_name, &r.reason, &r.identifier}) {
    if (!g_utf8_validate(s->data(), static_cast<gssize>(s->size()), nullptr) || s->find('\0') != std::string::npos) {
      error = "builder: the hold's names must be valid UTF-8 text";
      return false;
    }
  }
  return true;
}

// A ScreenSaver inhibit cookie; released with UnInhibit on the same connection (the service
// drops a connection's inhibits when it goes away, so the connection is kept).
class ScreenSaverInhibit final : public PowerAssertion {
 public:
  ScreenSaverInhibit(GDBusConnection* bus, guint32 cookie, int timeout_ms)
      : bus_(bus), cookie_(cookie), timeout_ms_(timeout_ms) {}
  ~ScreenSaverInhibit() override {
    GVariant* r = g_dbus_connection_call_sync(bus_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                              "org.freedesktop.ScreenSaver", "UnInhibit", g_variant_new("(u)", cookie_),
                                              nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms_, nullptr, nullptr);
    if (r) g_variant_unref(r);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }

 private:
  GDBusConnection* bus_;
  guint32 cookie_;
  int timeout_ms_;
};

// A logind inhibitor: held for as long as its file descriptor is open.
class LogindInhibit final : public PowerAssertion {
 public:
  explicit LogindInhibit(int fd) : fd_(fd) {}
  ~LogindInhibit() override { close(fd_); }

 private:
  int fd_;
};

class DbusPowerAssertions final : public PowerAssertions {
 public:
  explicit DbusPowerAssertions(int timeout_ms) : timeout_ms_(timeout_ms) {}

  std::unique_ptr<PowerAssertion> take(const AssertionRequest& r, std::string& error) override {
    if (!describable(r, error)) return nullptr;
    return r.kind == AssertionKind::Display ? take_display(r, error) : take_idle(r, error);
  }

 private:
  std::unique_ptr<PowerAssertion> take_display(const AssertionRequest& r, std::string& error) {
    GError* e = nullptr;
    GDBusConnection* bus = open_bus(G_BUS_TYPE_SESSION, &e);
    if (!bus) {
      error = "system: " + take_error_text(e);
      return nullptr;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit",
        g_variant_new("(ss)", r.app_name.c_str(), r.reason.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        timeout_ms_, nullptr, &e);
    if (!reply) {
      g_object_unref(bus);
      error = "system: " + take_error_text(e);
      return nullptr;
    }
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    return std::make_unique<ScreenSaverInhibit>(bus, cookie, timeout_ms_);
  }

  std::unique_ptr<PowerAssertion> take_idle(const AssertionRequest& r, std::string& error) {
    GError* e = nullptr;
    GDBusConnection* bus = open_bus(G_BUS_TYPE_SYSTEM, &e);
    if (!bus) {
      error = "system: " + take_error_text(e);
      return nullptr;
    }
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "idle", r.app_name.c_str(), r.reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, timeout_ms_, nullptr, &fds, nullptr, &e);
    if (!reply) {
      g_object_unref(bus);
      if (fds) g_object_unref(fds);
      error = "system: " + take_error_text(e);
      return nullptr;
    }
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    int fd = fds ? g_unix_fd_list_get(fds, index, &e) : -1;
    if (fds) g_object_unref(fds);
    g_object_unref(bus);
    if (fd < 0) {
      error = "system: " + (e ? take_error_text(e) : std::string("logind answered no inhibitor"));
      return nullptr;
    }
    return std::make_unique<LogindInhibit>(fd);
  }

  int timeout_ms_;
};

}  // namespace

std::unique_ptr<PowerAssertions> make_dbus_power_assertions(int timeout_ms) {
  return std::make_unique<DbusPowerAssertions>(timeout_ms);
}

}  // namespace ov
