/*
 * Passes text messages from one WebSocket connection to a recognition worker and sends the
 * worker's events back as messages. The first text is tried as the configuration and, unless
 * refused, starts the worker; later ones are decoded as audio and pushed to it. Worker events are
 * posted to the main loop and reach the stream through a weak pointer. Setting closing_ stops both
 * directions, but on_gone_ waits for the connection's closed signal.
 */
#include "relay/relay_stream.h"

#include <cstdio>

#include "relay/audio_frame.h"
#include "relay/main_loop_post.h"
#include "relay/protocol_messages.h"

namespace relay {
namespace {

// Our recogniser has no upstream link to lose, so every result belongs to the first generation.
constexpr int kGeneration = 1;
constexpr size_t kFrameOverhead = 10;

}  // namespace

// The shared_ptr must exist before a message arrives, because begin_recognition() takes a weak
// pointer from it. The slot must be in place by then too, as the worker is given it.
std::shared_ptr<RelayStream> RelayStream::start(SoupWebsocketConnection* conn, int fd, RecogniserFactory factory,
                                                StreamOptions options, StreamSlot slot,
                                                std::function<void(RelayStream*)> on_gone) {
  std::shared_ptr<RelayStream> stream(new RelayStream(conn, fd, std::move(factory), options));
  stream->slot_ = std::move(slot);
  stream->on_gone_ = std::move(on_gone);
  stream->connect_signals();
  stream->send(status_message());
  return stream;
}

RelayStream::RelayStream(SoupWebsocketConnection* conn, int fd, RecogniserFactory factory, StreamOptions options)
    : conn_(SOUP_WEBSOCKET_CONNECTION(g_object_ref(conn))), unread_(fd), factory_(std::move(factory)),
      options_(options) {}

RelayStream::~RelayStream() {
  // The handlers carry a bare `this` and the connection may outlive our reference, so they are
  // disconnected first.
  g_signal_handlers_disconnect_by_data(conn_, this);
  g_object_unref(conn_);
}

void RelayStream::connect_signals() {
  g_signal_connect(conn_, "message", G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer self) {
                     if (type != SOUP_WEBSOCKET_DATA_TEXT) return;  // binary frames carry nothing we read
                     gsize size = 0;
                     const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                     static_cast<RelayStream*>(self)->on_text(std::string_view(data ? data : "", size));
                   }),
                   this);
  g_signal_connect(conn_, "closed", G_CALLBACK(+[](SoupWebsocketConnection*, gpointer self) {
                     auto* stream = static_cast<RelayStream*>(self);
                     stream->worker_.reset();
                     // Moved to a local so that the callable outlives the stream it may destroy;
                     // nothing may touch the stream after this call.
                     if (auto gone = std::move(stream->on_gone_)) gone(stream);  // may destroy the stream
                   }),
                   this);
}

void RelayStream::on_text(std::string_view text) {
  if (closing_) return;
  if (!configured_) {
    configured_ = true;
    // No value means the text is no configuration, an error means one to refuse, and a value holds
    // the script to start with.
    auto config = parse_config(text);
    if (config && !*config) {
      // Must come before close(), since send() drops everything once closing_ is set.
      send(denied_message(config->error(), kRefusedConfigCode));
      close(kRefusedConfigCode, config->error().c_str());
      return;
    }
    begin_recognition(config ? std::move(*config).value() : ScriptContext{});
    if (config) return;  // otherwise the first message was audio already
  }
  if (text.size() > kMaxFrameText) {
    close(1009, "An audio frame was larger than the voice relay accepts.");
    return;
  }
  auto samples = decode_audio_frame(text);
  if (!samples) {
    // A bad frame costs only itself. The first is logged and the rest are just counted, so a
    // faulty client cannot flood the log.
    if (ignored_frames_++ == 0) std::fprintf(stderr, "orlavoce-relay: ignoring a frame: %s\n", samples.error().c_str());
    return;
  }
  worker_->push(std::move(samples).value());
}

void RelayStream::begin_recognition(ScriptContext script) {
  // A shared pointer here would let the stream and its worker keep each other alive. The posted
  // lambdas hold copies because they run later, when the referenced arguments may be gone.
  std::weak_ptr<RelayStream> weak = weak_from_this();
  WorkerEvents events;
  events.ready = [weak](long dropped_ms, const ModelSummary& model) {
    post_to_main_loop([weak, dropped_ms, model] {
      if (auto self = weak.lock()) self->on_ready(dropped_ms, model);
    });
  };
  events.hypothesis = [weak](const Hypothesis& h, long lag_ms) {
    post_to_main_loop([weak, h, lag_ms] {
      if (auto self = weak.lock()) self->on_hypothesis(h, lag_ms);
    });
  };
  events.failed = [weak](const std::string& message) {
    std::fprintf(stderr, "orlavoce-relay: the recogniser did not start: %s\n", message.c_str());
    post_to_main_loop([weak] {
      if (auto self = weak.lock()) self->close(1011, "The voice relay's recogniser could not start.");
    });
  };
  worker_ = std::make_unique<RecognitionWorker>(factory_, std::move(script), std::move(events), slot_);
}

void RelayStream::on_ready(long dropped_ms, const ModelSummary& model) {
  // opened_ dates from construction, so this includes the wait for the client's first message as
  // well as the recogniser's start.
  auto handshake = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened_);
  if (model.passage_words > 0)
    std::fprintf(stderr, "orlavoce-relay: a stream decodes with a passage model of %zu words (built in %ld ms)\n",
                 model.passage_words, model.passage_ms);
  send(ready_message(static_cast<long>(handshake.count()), dropped_ms, model));
}

void RelayStream::on_hypothesis(const Hypothesis& h, long lag_ms) {
  int id = ++results_;
  send(results_message(h, kGeneration, id));
  if (options_.latency_telemetry) send(latency_message(h, kGeneration, id, lag_ms));
}

void RelayStream::send(const std::string& text) {
  if (closing_ || soup_websocket_connection_get_state(conn_) != SOUP_WEBSOCKET_STATE_OPEN) return;
  // Checked before writing, so the message that crosses the limit still goes out; the next one
  // closes the stream unless the client has caught up.
  if (unread_.unread() > options_.max_unread_bytes) {
    close(1008, "The client stopped reading the voice relay's results.");
    return;
  }
  soup_websocket_connection_send_text(conn_, text.c_str());
  unread_.wrote(text.size() + kFrameOverhead);
}

void RelayStream::close(unsigned short code, const char* reason) {
  if (closing_) return;
  closing_ = true;
  worker_.reset();
  if (soup_websocket_connection_get_state(conn_) == SOUP_WEBSOCKET_STATE_OPEN)
    soup_websocket_connection_close(conn_, code, reason);
}

}  // namespace relay
