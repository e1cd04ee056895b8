// The one record of shared native state, handed to every command that needs it.
#pragma once

#include "api/api_abort.h"
#include "api/api_in_flight.h"
#include "net/http_client.h"
#include "commands/locked_slot.h"
#include "media/media_prompts.h"
#include "platform/keep_awake.h"
#include "platform/key_store.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ov {

struct KeepAwakeHold;  // owned by the keep-awake commands
struct ActiveStream;   // owned by the streaming-save commands
class SaveDialog;      // the recording-save commands' dialog
class FileCalls;       // and their file calls
namespace cameras {
class BuiltinCameraService;  // the built-in camera service, owned by the camera commands
}

// The pieces main builds are set once, before the event loop starts, and only read afterwards;
// the pieces that change after that guard themselves.
struct AppState {
  std::vector<std::string> launch_args;  // the process's arguments after the program's path
  std::shared_ptr<net::HttpClient> api_client;  // safe to share; built once by main
  std::shared_ptr<platform::KeyStore> key_store;  // where the device key is kept; built once by main

  // The keep-awake commands: the backend (built once by main) and the hold they take.
  std::shared_ptr<PowerAssertions> power_assertions;
  LockedSlot<std::shared_ptr<KeepAwakeHold>> keep_awake;

  // The media-permission commands and WebKit's capture check.
  MediaState media;

  // The recording-save commands: the dialog and file calls (set by main, or by tests), the
  // folder where streamed takes leave their notes (empty: no notes) and the stream being saved.
  std::shared_ptr<SaveDialog> save_dialog;
  std::shared_ptr<FileCalls> save_files;
  std::filesystem::path take_journal_folder;
  LockedSlot<std::shared_ptr<ActiveStream>> stream_save;

  LockedSlot<std::string> device_key;
  AbortTickets api_aborts;  // proxied requests the pages may still abort
  ApiInFlight api_in_flight;  // proxied requests waiting for an answer, per window
  std::shared_ptr<cameras::BuiltinCameraService> camera_service;  // empty at start: no camera service yet
  std::jthread camera_start;  // the start of the built-in camera service, joined at exit
  std::mutex update_check;  // the update checks of this process take their turns on it
};

}  // namespace ov
