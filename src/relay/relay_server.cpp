#include "relay/relay_server.h"

#include <gio/gio.h>

#include <algorithm>
#include <ctime>

#include "relay/protocol_messages.h"

namespace relay {
namespace {

constexpr guint64 kMaxIncomingFrame = 256 * 1024;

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

int socket_fd(SoupServerMessage* msg) {
  GSocket* socket = soup_server_message_get_socket(msg);
  return socket ? g_socket_get_fd(socket) : -1;
}

// Tells the page why, then closes with 4001; the connection frees itself once closed.
void refuse(SoupWebsocketConnection* conn, const std::string& reason) {
  g_object_ref(conn);
  g_signal_connect(conn, "closed", G_CALLBACK(+[](SoupWebsocketConnection* c, gpointer) { g_object_unref(c); }), nullptr);
  soup_websocket_connection_send_text(conn, denied_message(reason).c_str());
  soup_websocket_connection_close(conn, 4001, reason.substr(0, 123).c_str());
}

}  // namespace

RelayServer::RelayServer(VoiceTokenChecker& tokens, RecogniserFactory factory, ServerOptions options)
    : tokens_(tokens), factory_(std::move(factory)), options_(options),
      server_(soup_server_new("server-header", "orlavoce-relay", nullptr)) {
  // Compressed frames would be inflated past the frame size limit, which applies to the wire size.
  soup_server_remove_websocket_extension(server_, SOUP_TYPE_WEBSOCKET_EXTENSION_DEFLATE);
  const char* protocols[] = {kProtocolVersion, nullptr};
  soup_server_add_websocket_handler(
      server_, kListenPath, nullptr, const_cast<char**>(protocols),
      +[](SoupServer*, SoupServerMessage* msg, const char*, SoupWebsocketConnection* conn, gpointer self) {
        static_cast<RelayServer*>(self)->on_connection(msg, conn);
      },
      this, nullptr);
}

RelayServer::~RelayServer() {
  streams_.clear();
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

webhost::Result<unsigned> RelayServer::listen() {
  GError* error = nullptr;
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, options_.port);
  g_object_unref(loopback);
  gboolean ok = soup_server_listen(server_, address, static_cast<SoupServerListenOptions>(0), &error);
  g_object_unref(address);
  if (!ok) {
    std::string message = std::string("the voice relay cannot listen on 127.0.0.1:") +
                          std::to_string(options_.port) + ": " + (error ? error->message : "unknown error");
    g_clear_error(&error);
    return webhost::fail(message);
  }
  unsigned port = options_.port;
  GSList* uris = soup_server_get_uris(server_);
  if (uris) port = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return port;
}

void RelayServer::on_connection(SoupServerMessage* msg, SoupWebsocketConnection* conn) {
  soup_websocket_connection_set_max_incoming_payload_size(conn, kMaxIncomingFrame);
  auto verdict = tokens_.check(offered_token(msg), static_cast<int64_t>(std::time(nullptr)));
  if (!verdict.admitted) {
    refuse(conn, verdict.reason);
    return;
  }
  StreamOptions options{wants_latency(msg), options_.max_unread_bytes};
  auto stream = RelayStream::start(conn, socket_fd(msg), factory_, options,
                                   [this](RelayStream* gone) { streams_.erase(gone); });
  streams_.emplace(stream.get(), stream);
}

}  // namespace relay
