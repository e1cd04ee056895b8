// Saving recorded video to files the user chooses in the native save dialog: a whole take at
// once (save_recording) or a take streamed chunk by chunk while it records (save_stream_*).
// Bytes go to a temporary file beside the chosen one, which is flushed, closed and renamed
// onto it only when complete, so a failed or abandoned save never harms a file that was there.
#pragma once

#include "commands/commands.h"
#include "files/file_replace.h"
#include "webhost/dialog.h"
#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace webhost {
class App;
}

namespace ov {

inline constexpr const char* kDefaultRecordingStem = "orlavoce-recording";
inline constexpr const char* kVideoFilterName = "Video";
inline constexpr const char* kSaveRecordingTitle = "Save recording";
inline constexpr const char* kClosedChannel = "receiving on a closed channel";
inline constexpr const char* kNoStream = "no streaming save in progress";
inline constexpr const char* kExpectedRaw = "expected a raw body";

// The one streaming save in progress: the chosen file and the temporary file being written.
struct ActiveStream {
  std::filesystem::path path;  // the chosen file
  std::filesystem::path temp;  // beside it; renamed onto it when the stream ends
  std::filesystem::path note;  // the note that lets the next start recover the take; empty: none
  int fd = -1;
  std::uint64_t bytes = 0;     // written so far
};

using StreamSlot = LockedSlot<std::shared_ptr<ActiveStream>>;

// The save dialog as the commands see it: blocks the calling (worker) thread until the user
// answers. nullopt: cancelled.
class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  virtual ov::Result<std::optional<std::filesystem::path>> choose(const webhost::SaveChoice& choice) = 0;
};

// The real dialog: shown on the main loop through the App, awaited on the calling thread.
std::unique_ptr<SaveDialog> make_app_save_dialog(webhost::App& app);

// What the dialog suggests, and the extension of its one filter.
struct SuggestedName {
  std::string name;
  std::string extension;
};

// A name made safe to create in any common file system: no path separators, control or
// reserved characters, no leading dots, at most 255 bytes (the extension kept). Non-ASCII
// letters stay.
std::string sanitise_file_name(std::string_view name);
// The extension the dialog's filter lists: after the name's last ".", else from the MIME type
// (mp4, webm, ogg, ...), else "webm".
std::string filter_extension(std::string_view name, std::string_view mime);
// save_recording's suggestion from its request headers: "x-filename" (percent-encoded UTF-8
// or plain visible ASCII; anything else is ignored) and "content-type".
SuggestedName suggested_from_headers(const std::map<std::string, std::string>& headers);
// save_stream_begin's suggestion from its `filename`.
SuggestedName suggested_from_filename(std::string_view filename);
// A path as text for the page; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);
// Where the temporary file for `target` goes: a hidden name in the same folder.
std::filesystem::path temp_beside(const std::filesystem::path& target);

// The operations. nullopt answers: the dialog was cancelled / nothing was in progress.
ov::Result<std::optional<std::string>> save_whole(SaveDialog& dialog, FileCalls& files, const std::string& window,
                                                       const SuggestedName& suggested,
                                                       std::span<const unsigned char> body);
// Any whole file, through the dialog `choice` describes, by the same temporary-file route.
ov::Result<std::optional<std::string>> save_whole(SaveDialog& dialog, FileCalls& files,
                                                       const webhost::SaveChoice& choice,
                                                       std::span<const unsigned char> body);
ov::Result<std::optional<std::string>> stream_begin(StreamSlot& slot, SaveDialog& dialog, FileCalls& files,
                                                         const std::string& window, const SuggestedName& suggested,
                                                         const std::filesystem::path& journal_folder = {});
ov::Status stream_chunk(StreamSlot& slot, FileCalls& files, std::span<const unsigned char> body);
ov::Result<std::optional<std::string>> stream_end(StreamSlot& slot, FileCalls& files);
ov::Status stream_abort(StreamSlot& slot, FileCalls& files);

// At exit: a stream still open keeps what was written, under the chosen name.
void finish_open_stream(StreamSlot& slot, FileCalls& files);

// The dialog and file calls the commands use (`state.save_dialog`, `state.save_files`).
struct SaveSeams {
  SaveDialog& dialog;
  FileCalls& files;
};
ov::Result<SaveSeams> save_seams(AppState& state);

Outcome cmd_save_recording(const Invocation& inv, CommandContext& ctx);
Outcome cmd_save_stream_begin(const Invocation& inv, CommandContext& ctx);
Outcome cmd_save_stream_chunk(const Invocation& inv, CommandContext& ctx);
Outcome cmd_save_stream_end(const Invocation& inv, CommandContext& ctx);
Outcome cmd_save_stream_abort(const Invocation& inv, CommandContext& ctx);

}  // namespace ov
