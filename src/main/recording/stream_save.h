// A take streamed to its file chunk by chunk while it records: the one stream in progress,
// written to a temporary file beside the chosen one and put in place when it ends.
#pragma once

#include "commands/locked_slot.h"
#include "common/result.h"
#include "files/file_replace.h"
#include "recording/save_dialog.h"
#include "recording/save_names.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace ov {

inline constexpr const char* kNoStream = "no streaming save in progress";

// The one streaming save in progress: the chosen file and the temporary file being written.
struct ActiveStream {
  std::filesystem::path path;  // the chosen file
  std::filesystem::path temp;  // beside it; renamed onto it when the stream ends
  std::filesystem::path note;  // the note that lets the next start recover the take; empty: none
  int fd = -1;
  std::uint64_t bytes = 0;     // written so far
};

using StreamSlot = LockedSlot<std::shared_ptr<ActiveStream>>;

// nullopt answers: the dialog was cancelled / nothing was in progress.
ov::Result<std::optional<std::string>> stream_begin(StreamSlot& slot, SaveDialog& dialog, FileCalls& files,
                                                         const std::string& window, const SuggestedName& suggested,
                                                         const std::filesystem::path& journal_folder = {});
ov::Status stream_chunk(StreamSlot& slot, FileCalls& files, std::span<const unsigned char> body);
ov::Result<std::optional<std::string>> stream_end(StreamSlot& slot, FileCalls& files);
ov::Status stream_abort(StreamSlot& slot, FileCalls& files);

// At exit: a stream still open keeps what was written, under the chosen name.
void finish_open_stream(StreamSlot& slot, FileCalls& files);

}  // namespace ov
