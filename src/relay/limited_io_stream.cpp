/*
 * Wraps a GIOStream so that what the client sends is metered while output goes straight to the
 * base stream. Each read takes bytes from the base's input and passes on only what the meter
 * admits. Once a limit is passed, reads stop, the readiness sources go quiet, and the on_exceeded
 * handler runs once from the main loop. Non-blocking reads also pause after each burst, so one
 * busy client cannot hold the loop. Closing the wrapper closes the base.
 */
#include "relay/limited_io_stream.h"

#include <utility>
#include <vector>

namespace relay {
namespace {

// The most one read burst passes on before the socket library gets to work on what it has.
constexpr gsize kBurstBytes = 256 * 1024;

// Kept behind a pointer because GObject allocates instances as plain memory and runs no C++
// constructors; the input's finalizer deletes it.
struct InputState {
  explicit InputState(GInputStream* base, ReadLimits limits) : base(base), meter(limits) {}
  GInputStream* base;  // owned by the base GIOStream
  MessageMeter meter;
  // Bytes passed on in the current burst; back to zero when the burst is cut off or the base has
  // no more to read.
  gsize burst = 0;
  std::function<void()> on_exceeded;
  bool told = false;
  // The readiness sources handed out, with the base's source inside each: once a limit is
  // passed the inner ones are taken out, so a client with more to send wakes no one.
  std::vector<std::pair<GSource*, GSource*>> sources;
};

// The parent must stay the first member, here and in the structs below: GObject and the casts in
// this code use one pointer for both.
struct OvLimitedInput {
  GInputStream parent_instance;
  InputState* state;
};
struct OvLimitedInputClass {
  GInputStreamClass parent_class;
};

// Holds one reference to the base and one to the input, both dropped in the finalizer.
struct OvLimitedStream {
  GIOStream parent_instance;
  GIOStream* base;
  OvLimitedInput* input;
};
struct OvLimitedStreamClass {
  GIOStreamClass parent_class;
};

void ov_limited_input_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(OvLimitedInput, ov_limited_input, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, ov_limited_input_pollable_init))
G_DEFINE_TYPE(OvLimitedStream, ov_limited_stream, G_TYPE_IO_STREAM)

InputState& state_of(gpointer input) { return *reinterpret_cast<OvLimitedInput*>(input)->state; }

void tell_exceeded(OvLimitedInput* self) {
  InputState& st = *self->state;
  // Destroying a source already detaches its children, so destroyed ones are passed over.
  for (auto& [outer, inner] : st.sources)
    if (!g_source_is_destroyed(outer)) g_source_remove_child_source(outer, inner);
  if (st.told) return;
  st.told = true;
  // Put off to the main loop so that the handler, which may close the connection, does not run in
  // the middle of a read. The extra reference keeps the input alive until then.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto& s = state_of(data);
        // Looked up only now, so a handler set after the limit was passed but before this runs is
        // still called; with none set, nothing happens.
        if (auto fn = std::move(s.on_exceeded)) fn();
        return G_SOURCE_REMOVE;
      },
      g_object_ref(self), g_object_unref);
}

// What the meter lets through of `n` bytes just read into `buffer`; -1 with WOULD_BLOCK when
// nothing (0 would read as the end of the connection).
gssize pass_on(OvLimitedInput* self, void* buffer, gssize n, GError** error) {
  // End of stream and errors go through untouched; for an error, the base has already filled in
  // `error`.
  if (n <= 0) return n;
  InputState& st = *self->state;
  // Bytes not admitted are already gone from the base and are dropped: with 4096 read and 1000
  // admitted, the caller gets 1000 and the other 3096 are lost.
  gsize passed = st.meter.admit(static_cast<const unsigned char*>(buffer), static_cast<size_t>(n));
  if (st.meter.exceeded()) tell_exceeded(self);
  if (passed == 0) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "the client passed a read limit");
    return -1;
  }
  st.burst += passed;
  return static_cast<gssize>(passed);
}

gssize input_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<OvLimitedInput*>(stream);
  // A blocking caller gets a lasting error here, since WOULD_BLOCK would invite it to try again.
  if (self->state->meter.exceeded()) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE, "the client passed a read limit");
    return -1;
  }
  return pass_on(self, buffer, g_input_stream_read(self->state->base, buffer, count, cancellable, error), error);
}

gboolean input_close(GInputStream*, GCancellable*, GError**) { return TRUE; }  // the base closes with the stream

// Answers without asking the base, whose input must therefore be pollable itself.
gboolean input_can_poll(GPollableInputStream*) { return TRUE; }

gboolean input_is_readable(GPollableInputStream* stream) {
  auto& st = state_of(stream);
  return !st.meter.exceeded() && g_pollable_input_stream_is_readable(G_POLLABLE_INPUT_STREAM(st.base));
}

GSource* input_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
  auto& st = state_of(stream);
  // Clears out sources destroyed since the last call; otherwise the list would grow with every
  // wait for input.
  std::erase_if(st.sources, [](auto& pair) {
    if (!g_source_is_destroyed(pair.first)) return false;
    g_source_unref(pair.first);
    g_source_unref(pair.second);
    return true;
  });
  // Without an inner source this one can only fire on cancellation, so waiting on it costs
  // nothing.
  if (st.meter.exceeded()) return g_pollable_source_new_full(stream, nullptr, cancellable);
  GSource* inner = g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(st.base), cancellable);
  GSource* outer = g_pollable_source_new_full(stream, inner, cancellable);
  // The list takes its own reference to outer, as the caller owns the one returned. The reference
  // to inner from its creation moves into the list, and outer holds another.
  st.sources.emplace_back(g_source_ref(outer), inner);
  return outer;
}

gssize input_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  auto* self = reinterpret_cast<OvLimitedInput*>(stream);
  InputState& st = *self->state;
  // WOULD_BLOCK sends the caller back to waiting, and the reset lets the next readiness start a
  // new burst. The test comes before the read, so a burst can overshoot by one read: at 200 KiB
  // another 100 KiB is still taken, and the call after that stops.
  if (st.meter.exceeded() || st.burst >= kBurstBytes) {
    st.burst = 0;
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "the read burst is over");
    return -1;
  }
  // A local error, because the code has to be examined even when the caller passed null for
  // `error`.
  GError* inner = nullptr;
  gssize n = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(st.base), buffer, count, nullptr, &inner);
  if (n < 0) {
    if (g_error_matches(inner, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) st.burst = 0;
    g_propagate_error(error, inner);
    return -1;
  }
  return pass_on(self, buffer, n, error);
}

void ov_limited_input_pollable_init(GPollableInputStreamInterface* iface) {
  iface->can_poll = input_can_poll;
  iface->is_readable = input_is_readable;
  iface->create_source = input_create_source;
  iface->read_nonblocking = input_read_nonblocking;
}

// Stays null until limited_io_stream_new fills it in, which is why the finalizer tests it.
void ov_limited_input_init(OvLimitedInput* self) { self->state = nullptr; }

void ov_limited_input_finalize(GObject* object) {
  auto* self = reinterpret_cast<OvLimitedInput*>(object);
  if (self->state) {
    for (auto& [outer, inner] : self->state->sources) {
      g_source_unref(outer);
      g_source_unref(inner);
    }
    delete self->state;
  }
  G_OBJECT_CLASS(ov_limited_input_parent_class)->finalize(object);
}

void ov_limited_input_class_init(OvLimitedInputClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ov_limited_input_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = input_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = input_close;
}

GInputStream* stream_input(GIOStream* stream) {
  return G_INPUT_STREAM(reinterpret_cast<OvLimitedStream*>(stream)->input);
}

// The base's own output stream, so writes are neither metered nor delayed.
GOutputStream* stream_output(GIOStream* stream) {
  return g_io_stream_get_output_stream(reinterpret_cast<OvLimitedStream*>(stream)->base);
}

gboolean stream_close(GIOStream* stream, GCancellable* cancellable, GError** error) {
  return g_io_stream_close(reinterpret_cast<OvLimitedStream*>(stream)->base, cancellable, error);
}

void stream_close_async(GIOStream* stream, int priority, GCancellable* cancellable, GAsyncReadyCallback callback,
                        gpointer data) {
  // The task holds a reference to the wrapper until the base has closed; the callback below passes
  // on the outcome and then drops the task.
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_io_stream_close_async(
      reinterpret_cast<OvLimitedStream*>(stream)->base, priority, cancellable,
      +[](GObject* base, GAsyncResult* result, gpointer t) {
        GError* error = nullptr;
        auto* task = static_cast<GTask*>(t);
        if (g_io_stream_close_finish(G_IO_STREAM(base), result, &error)) g_task_return_boolean(task, TRUE);
        else g_task_return_error(task, error);
        g_object_unref(task);
      },
      task);
}

gboolean stream_close_finish(GIOStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_boolean(G_TASK(result), error);
}

void ov_limited_stream_init(OvLimitedStream* self) {
  self->base = nullptr;
  self->input = nullptr;
}

void ov_limited_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<OvLimitedStream*>(object);
  // The input goes first because its state borrows a pointer that belongs to the base.
  g_clear_object(&self->input);
  g_clear_object(&self->base);
  G_OBJECT_CLASS(ov_limited_stream_parent_class)->finalize(object);
}

void ov_limited_stream_class_init(OvLimitedStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = ov_limited_stream_finalize;
  GIOStreamClass* io = G_IO_STREAM_CLASS(klass);
  io->get_input_stream = stream_input;
  io->get_output_stream = stream_output;
  io->close_fn = stream_close;
  io->close_async = stream_close_async;
  io->close_finish = stream_close_finish;
}

}  // namespace

// Takes its own reference to the base, so the caller keeps and must still release its own; the
// returned stream belongs to the caller.
GIOStream* limited_io_stream_new(GIOStream* base, ReadLimits limits) {
  auto* input = static_cast<OvLimitedInput*>(g_object_new(ov_limited_input_get_type(), nullptr));
  input->state = new InputState(g_io_stream_get_input_stream(base), limits);
  auto* stream = static_cast<OvLimitedStream*>(g_object_new(ov_limited_stream_get_type(), nullptr));
  stream->base = G_IO_STREAM(g_object_ref(base));
  stream->input = input;
  return G_IO_STREAM(stream);
}

// The cast is unchecked, so the stream must come from limited_io_stream_new. A second call
// replaces the earlier handler.
void limited_io_stream_on_exceeded(GIOStream* stream, std::function<void()> on_exceeded) {
  reinterpret_cast<OvLimitedStream*>(stream)->input->state->on_exceeded = std::move(on_exceeded);
}

}  // namespace relay
