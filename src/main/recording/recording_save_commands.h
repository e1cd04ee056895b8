// Saving recorded video to files the user chooses in the native save dialog: a whole take at
// once (save_recording) or a take streamed chunk by chunk while it records (save_stream_*).
// Bytes go to a temporary file beside the chosen one, which is flushed, closed and renamed
// onto it only when complete, so a failed or abandoned save never harms a file that was there.
#pragma once

#include "commands/commands.h"
#include "common/result.h"
#include "files/file_replace.h"
#include "recording/save_dialog.h"
#include "recording/save_names.h"
#include "recording/save_temp_file.h"
#include "recording/stream_save.h"
#include "webhost/dialog.h"

#include <optional>
#include <span>
#include <string>

namespace ov {

inline constexpr const char* kExpectedRaw = "expected a raw body";

// The operations. nullopt answers: the dialog was cancelled / nothing was in progress.
ov::Result<std::optional<std::string>> save_whole(SaveDialog& dialog, FileCalls& files, const std::string& window,
                                                       const SuggestedName& suggested,
                                                       std::span<const unsigned char> body);
// Any whole file, through the dialog `choice` describes, by the same temporary-file route.
ov::Result<std::optional<std::string>> save_whole(SaveDialog& dialog, FileCalls& files,
                                                       const webhost::SaveChoice& choice,
                                                       std::span<const unsigned char> body);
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
