// The one record of shared native state, handed to every command that needs it.
#pragma once

#include "api_abort.h"
#include "api_in_flight.h"
#include "http_client.h"
#include "locked_slot.h"
#include "platform/key_store.h"

#include <memory>
#include <string>

namespace ov {

struct KeepAwakeHold;  // owned by the keep-awake commands
struct ActiveStream;   // owned by the streaming-save commands
namespace lensgate {
class BundledLensgate;  // the built-in camera service, owned by the camera commands
}

struct AppState {
  std::shared_ptr<HttpClient> api_client;  // safe to share; built once by main
  std::shared_ptr<platform::KeyStore> key_store;  // where the device key is kept; built once by main
  LockedSlot<std::shared_ptr<KeepAwakeHold>> keep_awake;
  LockedSlot<std::shared_ptr<ActiveStream>> stream_save;
  LockedSlot<std::string> device_key;
  AbortTickets api_aborts;  // proxied requests the pages may still abort
  ApiInFlight api_in_flight;  // proxied requests waiting for an answer, per window
  std::shared_ptr<lensgate::BundledLensgate> lensgate;  // empty at start: no camera service yet
};

}  // namespace ov
