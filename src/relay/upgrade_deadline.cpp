/*
 * Accepts loopback connections, files each in waiting_ with a timer, and passes it on to the soup
 * server. An entry leaves the map through settled(), which cancels the timer and keeps the
 * connection open, or through hang_up(), which does the same and then shuts the socket down. The
 * timer, the limit on waiting connections, a failed hand-over and a finished plain answer all end
 * in hang_up(). The map owns one reference to each socket it holds.
 */
#include "relay/upgrade_deadline.h"

#include <algorithm>

namespace relay {
namespace {

// Carried by both kinds of callback. The timer borrows the socket, since the map's entry keeps it
// alive and takes the timer with it; the "finished" handler owns a reference.
struct TimerData {
  UpgradeDeadline* self;
  GSocket* socket;
};

}  // namespace

// The limit is raised to at least 1: accepted() looks for the oldest entry once the limit is
// reached, and with 0 it would search an empty map.
UpgradeDeadline::UpgradeDeadline(SoupServer* server, std::chrono::milliseconds deadline, size_t max_waiting)
    : server_(server), deadline_(deadline), max_waiting_(std::max<size_t>(max_waiting, 1)) {}

// The signal handler and the timers carry a bare pointer to this object, so both must be gone
// before it is. Connections still waiting are released here, not shut down.
UpgradeDeadline::~UpgradeDeadline() {
  if (service_) {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_signal_handlers_disconnect_by_data(service_, this);
    g_object_unref(service_);
  }
  while (!waiting_.empty()) settled(waiting_.begin()->first);
}

ov::Result<unsigned> UpgradeDeadline::listen(unsigned port) {
  service_ = g_socket_service_new();
  g_socket_listener_set_backlog(G_SOCKET_LISTENER(service_), 256);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
  g_object_unref(loopback);
  GSocketAddress* effective = nullptr;
  GError* error = nullptr;
  gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                              G_SOCKET_PROTOCOL_TCP, nullptr, &effective, &error);
  g_object_unref(address);
  if (!ok) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return ov::fail(message);
  }
  // Read back from the listener because a requested port of 0 lets the kernel choose the real one.
  unsigned bound = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
  g_object_unref(effective);
  g_signal_connect(service_, "incoming",
                   G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer self) -> gboolean {
                     static_cast<UpgradeDeadline*>(self)->accepted(connection);
                     return TRUE;
                   }),
                   this);
  g_socket_service_start(service_);
  return bound;
}

void UpgradeDeadline::accepted(GSocketConnection* connection) {
  if (waiting_.size() >= max_waiting_) {
    // The map is sorted by socket address, so age comes from the order number: of entries 5 and 7,
    // entry 5 goes.
    auto oldest = std::min_element(waiting_.begin(), waiting_.end(),
                                   [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    hang_up(oldest->first);
  }
  GSocket* socket = g_socket_connection_get_socket(connection);
  auto* data = new TimerData{this, socket};
  guint timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(deadline_.count()),
      +[](gpointer d) -> gboolean {
        auto* t = static_cast<TimerData*>(d);
        auto it = t->self->waiting_.find(t->socket);
        // A zero tells settled() to leave this source alone.
        if (it != t->self->waiting_.end()) it->second.timer = 0;  // this source ends as it returns
        t->self->hang_up(t->socket);
        return G_SOURCE_REMOVE;
      },
      data, +[](gpointer d) { delete static_cast<TimerData*>(d); });
  GSocketAddress* local = g_socket_connection_get_local_address(connection, nullptr);
  GSocketAddress* remote = g_socket_connection_get_remote_address(connection, nullptr);
  uint16_t remote_port = G_IS_INET_SOCKET_ADDRESS(remote) ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(remote)) : 0;
  // Held until it is settled or hung up: a connection the server let go of still ends on time.
  waiting_[G_SOCKET(g_object_ref(socket))] = Waiting{timer, next_order_++, remote_port};

  GError* error = nullptr;
  // The entry is already in the map, so a refused hand-over can go through hang_up() and lose its
  // timer too.
  if (!soup_server_accept_iostream(server_, G_IO_STREAM(connection), local, remote, &error)) {
    g_clear_error(&error);
    hang_up(socket);
  }
  if (local) g_object_unref(local);
  if (remote) g_object_unref(remote);
}

GSocket* UpgradeDeadline::socket_of(SoupServerMessage* msg) const {
  GSocketAddress* remote = soup_server_message_get_remote_address(msg);
  if (!G_IS_INET_SOCKET_ADDRESS(remote)) return nullptr;
  uint16_t port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(remote));
  // Settled connections have left the map, so a request on one of them finds nothing here.
  for (const auto& [socket, waiting] : waiting_)
    if (waiting.remote_port == port) return socket;
  return nullptr;
}

void UpgradeDeadline::close_when_answered(SoupServerMessage* msg) {
  GSocket* socket = socket_of(msg);
  if (!socket) return;
  // The reference keeps the socket's address from naming another connection meanwhile.
  auto* data = new TimerData{this, G_SOCKET(g_object_ref(socket))};
  g_signal_connect_data(msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer d) {
                          auto* t = static_cast<TimerData*>(d);
                          // Does nothing if the connection was settled or timed out before the
                          // answer was finished.
                          t->self->hang_up(t->socket);
                        }),
                        data,
                        +[](gpointer d, GClosure*) {
                          // Runs when the handler is disconnected or the message goes away, so the
                          // reference is released even if "finished" never fires.
                          auto* t = static_cast<TimerData*>(d);
                          g_object_unref(t->socket);
                          delete t;
                        },
                        static_cast<GConnectFlags>(0));
}

// Ends the connection; the server then drops what it had of it.
void UpgradeDeadline::hang_up(GSocket* socket) {
  // Keeps a late caller from shutting down a connection that has already been settled.
  if (!waiting_.count(socket)) return;
  // settled() drops the map's reference, which may be the last one, and the shutdown still needs
  // the socket.
  g_object_ref(socket);
  settled(socket);
  g_socket_shutdown(socket, TRUE, TRUE, nullptr);
  g_object_unref(socket);
}

void UpgradeDeadline::settled(GSocket* socket) {
  auto it = waiting_.find(socket);
  if (it == waiting_.end()) return;
  if (it->second.timer) g_source_remove(it->second.timer);
  waiting_.erase(it);
  g_object_unref(socket);
}

}  // namespace relay
