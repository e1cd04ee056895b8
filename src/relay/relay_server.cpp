#include "relay/relay_server.h"

#include <gio/gio.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

#include "relay/limited_io_stream.h"
#include "relay/protocol_messages.h"

namespace relay {
namespace {

constexpr guint64 kMaxIncomingFrame = 256 * 1024;
// A message may not outgrow the largest frame, however many frames carry it.
constexpr ReadLimits kAdmittedReads{kMaxIncomingFrame, 0};
// A refused client may still send its configuration and answer the close; nothing more is read.
constexpr ReadLimits kRefusedReads{kMaxIncomingFrame, 64 * 1024};
constexpr const char* kMessageTooLarge = "A message was larger than the voice relay accepts.";

std::string offered_token(SoupServerMessage* msg) {
  const char* header =
      soup_message_headers_get_list(soup_server_message_get_request_headers(msg), "Sec-WebSocket-Protocol");
  if (!header) return {};
  std::string list(header);
  size_t i = 0;
  while (i <= list.size()) {
    size_t comma = std::min(list.find(',', i), list.size());
    std::string item = list.substr(i, comma - i);
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (item.rfind(kTokenProtocolPrefix, 0) == 0) return item.substr(std::char_traits<char>::length(kTokenProtocolPrefix));
    i = comma + 1;
  }
  return {};
}

bool wants_latency(SoupServerMessage* msg) {
  const char* query = g_uri_get_query(soup_server_message_get_uri(msg));
  if (!query) return false;
  GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr);
  if (!params) return false;
  const char* lat = static_cast<const char*>(g_hash_table_lookup(params, "lat"));
  bool on = lat && std::string(lat) == "1";
  g_hash_table_unref(params);
  return on;
}

int socket_fd(GSocket* socket) { return socket ? g_socket_get_fd(socket) : -1; }

// Tells the page why, then closes with 4001; the connection frees itself once closed.
void refuse(SoupWebsocketConnection* conn, const std::string& reason) {
  g_object_ref(conn);
  g_signal_connect(conn, "closed", G_CALLBACK(+[](SoupWebsocketConnection* c, gpointer) { g_object_unref(c); }), nullptr);
  soup_websocket_connection_send_text(conn, denied_message(reason).c_str());
  soup_websocket_connection_close(conn, 4001, reason.substr(0, 123).c_str());
}

// Closes the connection with 1009 once its client sent a message past the limit.
std::function<void()> close_when_exceeded(SoupWebsocketConnection* conn) {
  std::shared_ptr<GWeakRef> weak(new GWeakRef, [](GWeakRef* w) {
    g_weak_ref_clear(w);
    delete w;
  });
  g_weak_ref_init(weak.get(), conn);
  return [weak] {
    auto* c = static_cast<SoupWebsocketConnection*>(g_weak_ref_get(weak.get()));
    if (!c) return;
    if (soup_websocket_connection_get_state(c) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(c, 1009, kMessageTooLarge);
    g_object_unref(c);
  };
}

}  // namespace

// What the request said, kept until the switch to the WebSocket has been written.
struct RelayServer::Upgrade {
  RelayServer* server;
  TokenVerdict verdict;
  bool latency;
  int fd;
};

RelayServer::RelayServer(VoiceTokenChecker& tokens, RecogniserFactory factory, ServerOptions options)
    : tokens_(tokens), factory_(std::move(factory)), options_(options),
      server_(soup_server_new("server-header", "orlavoce-relay", nullptr)), quota_(std::make_shared<StreamQuota>(options.streams)),
      upgrades_(server_, options.upgrade_deadline, options.max_waiting_upgrades) {
  soup_server_add_handler(
      server_, kListenPath,
      +[](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
        static_cast<RelayServer*>(self)->on_request(msg);
      },
      this, nullptr);
  // Anything but an upgrade is answered and the connection closed: none waits for a next request.
  soup_server_add_handler(
      server_, nullptr,
      +[](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
        soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
        static_cast<RelayServer*>(self)->close_after_answer(msg);
      },
      this, nullptr);
}

RelayServer::~RelayServer() {
  streams_.clear();
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

ov::Result<unsigned> RelayServer::listen() {
  auto port = upgrades_.listen(options_.port);
  if (!port)
    return ov::fail("the voice relay cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " +
                         port.error());
  return port;
}

// The client is told, and the connection ends once the answer is written, whatever the client
// asked for: it no longer takes a place among the connections waiting for their upgrade.
void RelayServer::close_after_answer(SoupServerMessage* msg) {
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
  upgrades_.close_when_answered(msg);
}

// The token is checked here, on the request alone; the connection is read from only once it is
// a WebSocket, and then within the limits its verdict sets.
void RelayServer::on_request(SoupServerMessage* msg) {
  const char* protocols[] = {kProtocolVersion, nullptr};
  // No extensions: compressed frames would be inflated past the limits, which apply to the wire.
  if (!soup_websocket_server_process_handshake(msg, nullptr, const_cast<char**>(protocols), nullptr, nullptr)) {
    close_after_answer(msg);
    return;
  }
  auto* upgrade = new Upgrade{this, tokens_.check(offered_token(msg), static_cast<int64_t>(std::time(nullptr))),
                              wants_latency(msg), socket_fd(upgrades_.socket_of(msg))};
  g_signal_connect_data(msg, "wrote-informational", G_CALLBACK(+[](SoupServerMessage* m, gpointer data) {
                          auto* u = static_cast<Upgrade*>(data);
                          u->server->on_upgraded(m, *u);
                        }),
                        upgrade, +[](gpointer data, GClosure*) { delete static_cast<Upgrade*>(data); },
                        static_cast<GConnectFlags>(0));
}

void RelayServer::on_upgraded(SoupServerMessage* msg, const Upgrade& upgrade) {
  if (GSocket* socket = upgrades_.socket_of(msg)) upgrades_.settled(socket);
  std::string refusal = upgrade.verdict.admitted ? std::string() : upgrade.verdict.reason;
  if (refusal.empty()) refusal = quota_->take(upgrade.verdict.subject).value_or("");
  bool admitted = refusal.empty();

  g_object_ref(msg);
  GIOStream* raw = soup_server_message_steal_connection(msg);
  GIOStream* limited = limited_io_stream_new(raw, admitted ? kAdmittedReads : kRefusedReads);
  g_object_unref(raw);
  SoupWebsocketConnection* conn = soup_websocket_connection_new(
      limited, soup_server_message_get_uri(msg), SOUP_WEBSOCKET_CONNECTION_SERVER,
      soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Origin"),
      soup_message_headers_get_one(soup_server_message_get_response_headers(msg), "Sec-WebSocket-Protocol"), nullptr);
  soup_websocket_connection_set_max_incoming_payload_size(conn, kMaxIncomingFrame);
  if (admitted) limited_io_stream_on_exceeded(limited, close_when_exceeded(conn));
  g_object_unref(limited);
  g_object_unref(msg);

  if (!admitted) {
    refuse(conn, refusal);
  } else {
    StreamOptions options{upgrade.latency, options_.max_unread_bytes};
    // The place is given back once the stream and its recogniser are both gone.
    auto stream = RelayStream::start(conn, upgrade.fd, factory_, options, quota_->slot_for(upgrade.verdict.subject),
                                     [this](RelayStream* gone) { streams_.erase(gone); });
    streams_.emplace(stream.get(), stream);
  }
  g_object_unref(conn);
}

}  // namespace relay
