#include "recording/stream_save.h"

#include "recording/save_temp_file.h"
#include "recording/take_journal.h"

#include <cerrno>

namespace ov {

namespace {

// Flushes, closes and renames the stream's temporary file onto the chosen file. Answers the
// first failure; the bytes written are kept under the chosen name whenever the rename works.
ov::Status finish_stream(FileCalls& files, ActiveStream& s) {
  if (s.bytes == 0) {
    files.close(s.fd);
    files.remove(s.temp);
    s.fd = -1;
    forget_take(s.note);
    return ov::fail("no video data arrived, so no file was saved");
  }
  std::optional<std::string> first;
  if (int e = sync_retrying(files, s.fd)) first = os_failure("cannot flush", s.path, e) + " (the recording may be incomplete)";
  if (files.close(s.fd) != 0 && !first) first = os_failure("cannot close", s.path, errno) + " (the recording may be incomplete)";
  s.fd = -1;
  if (files.rename(s.temp, s.path) != 0) {
    int e = errno;
    // The note stays: the next start puts the take in place.
    return ov::fail(os_failure("cannot put the recording in place at", s.path, e) + "; what was recorded is in " +
                         path_text(s.temp));
  }
  sync_folder_of(s.path);
  forget_take(s.note);
  if (first) return ov::fail(*first);
  return ov::done();
}

}  // namespace

ov::Result<std::optional<std::string>> stream_begin(StreamSlot& slot, SaveDialog& dialog, FileCalls& files,
                                                         const std::string& window, const SuggestedName& suggested,
                                                         const std::filesystem::path& journal_folder) {
  auto chosen = dialog.choose(choice_for(window, suggested));
  if (!chosen) return ov::fail(chosen.error());
  if (!chosen.value()) return std::optional<std::string>();
  const std::filesystem::path target = *chosen.value();
  auto created = create_temp(files, target);
  if (!created) return ov::fail(created.error());
  auto stream = std::make_shared<ActiveStream>();
  stream->path = target;
  stream->fd = created.value().first;
  stream->temp = created.value().second;
  // On disk before the first byte: a take cut off by a crash is found at the next start.
  if (!journal_folder.empty()) {
    auto noted = journal_take(journal_folder, target, stream->temp);
    if (!noted) {
      files.close(stream->fd);
      files.remove(stream->temp);
      return ov::fail("cannot keep track of the recording (" + noted.error() + "), so it was not started");
    }
    stream->note = noted.value();
  }
  auto entered = slot.with([&](std::optional<std::shared_ptr<ActiveStream>>& held) {
    // An older stream ends here, keeping what it wrote under its own chosen name.
    if (held && *held && (*held)->fd >= 0) (void)finish_stream(files, **held);
    held = stream;
  });
  if (!entered) {
    files.close(stream->fd);
    files.remove(stream->temp);
    forget_take(stream->note);
    return ov::fail(entered.error());
  }
  return std::optional<std::string>(path_text(target));
}

ov::Status stream_chunk(StreamSlot& slot, FileCalls& files, std::span<const unsigned char> body) {
  std::optional<std::string> failure;
  auto entered = slot.with([&](std::optional<std::shared_ptr<ActiveStream>>& held) {
    if (!held || !*held) {
      failure = kNoStream;
      return;
    }
    ActiveStream& s = **held;
    if (int e = write_all(files, s.fd, body, s.bytes)) failure = os_failure("cannot write", s.path, e);
  });
  if (!entered) return ov::fail(entered.error());
  if (failure) return ov::fail(*failure);
  return ov::done();
}

ov::Result<std::optional<std::string>> stream_end(StreamSlot& slot, FileCalls& files) {
  std::shared_ptr<ActiveStream> stream;
  auto entered = slot.with([&](std::optional<std::shared_ptr<ActiveStream>>& held) {
    if (held) stream = std::move(*held);
    held.reset();
  });
  if (!entered) return ov::fail(entered.error());
  if (!stream) return std::optional<std::string>();
  if (auto finished = finish_stream(files, *stream); !finished) return ov::fail(finished.error());
  return std::optional<std::string>(path_text(stream->path));
}

ov::Status stream_abort(StreamSlot& slot, FileCalls& files) {
  std::shared_ptr<ActiveStream> stream;
  auto entered = slot.with([&](std::optional<std::shared_ptr<ActiveStream>>& held) {
    if (held) stream = std::move(*held);
    held.reset();
  });
  if (!entered) return ov::fail(entered.error());
  if (stream) {
    files.close(stream->fd);
    files.remove(stream->temp);  // only the temporary file: the chosen file was never touched
    forget_take(stream->note);
  }
  return ov::done();
}

void finish_open_stream(StreamSlot& slot, FileCalls& f) {
  (void)slot.with([&](std::optional<std::shared_ptr<ActiveStream>>& held) {
    if (held && *held && (*held)->fd >= 0) (void)finish_stream(f, **held);
    held.reset();
  });
}

}  // namespace ov
