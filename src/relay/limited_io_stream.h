// The connection under a WebSocket, with its reads measured: every message the client sends is
// limited as a whole (MessageMeter), and one read burst takes at most a bounded amount, so the
// socket library's buffers stay bounded whatever a client sends. Writes go straight through.
#pragma once

#include <gio/gio.h>

#include <functional>

#include "relay/message_meter.h"

namespace relay {

// Takes a reference on `base`, which must have a pollable input stream.
GIOStream* limited_io_stream_new(GIOStream* base, ReadLimits limits);

// Runs once, on the main loop outside any read, when the client passed a limit; nothing is read
// from it after that.
void limited_io_stream_on_exceeded(GIOStream* stream, std::function<void()> on_exceeded);

}  // namespace relay
