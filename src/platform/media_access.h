// Media access: whether the program may use the microphone or the camera, and the prompt
// that asks the user. The decision is ours to keep (Linux has no system-wide record), so the
// backend stores it in a small file under the application's data folder.
#pragma once

#include "webhost/dialog.h"
#include "common/result.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace ov::platform {

enum class MediaKind { audio, video };

// "audio" and "video" exactly (case-sensitive); anything else names no media type.
std::optional<MediaKind> media_kind_of(std::string_view kind);

// Status values as the platform numbers them.
enum class MediaStatus : int { not_determined = 0, restricted = 1, denied = 2, authorized = 3 };

class MediaAccess {
 public:
  virtual ~MediaAccess() = default;
  // The current status value for the kind, without asking anyone.
  virtual int status(MediaKind kind) = 0;
  // Asks the user. `done` is called at most once, on any thread, possibly much later; a
  // backend that cannot ask destroys `done` without calling it.
  virtual void request(MediaKind kind, std::function<void(bool granted)> done) = 0;
  // Forgets a refusal of the kind, so the next request asks the user again. Other decisions
  // (authorized, restricted) stay.
  virtual void forget_refusal(MediaKind kind) = 0;
};

// Puts a question to the user; called on the main loop, answers there.
using AskUser = std::function<void(const webhost::Question&, webhost::Answer)>;

// Runs file work somewhere other than the main loop (the blocking pool); without one it runs
// where it is asked for.
using RunBlocking = std::function<void(std::function<void()>)>;

// The Linux backend: decisions in `record_file` ({"audio": "authorized", "video": "denied"}),
// kept in memory. The file is read once, through `run_blocking`; until then `status` answers
// not determined and `request` reads it itself (it never runs on the main loop). A kind not
// yet decided is asked through `ask` on the main loop; the answer is kept at once and written
// through `run_blocking`, and a failed write is told to the user through `ask` (the choice
// then holds until the program ends).
std::shared_ptr<MediaAccess> make_linux_media_access(std::filesystem::path record_file, AskUser ask = {},
                                                     RunBlocking run_blocking = {});

// The largest record file that is read; a larger one reads as no decisions.
inline constexpr std::size_t kMaxMediaRecordBytes = 16 * 1024;

// Reads and writes the record file. Only a regular file of at most kMaxMediaRecordBytes is
// read (a FIFO, a device or anything larger reads as no decisions, without blocking); unknown
// or unreadable entries read as not determined.
std::map<MediaKind, MediaStatus> read_media_record(const std::filesystem::path& file);
ov::Status write_media_record(const std::filesystem::path& file, const std::map<MediaKind, MediaStatus>& record);

// A backend for tests: statuses set by hand; requests are held until the test answers them.
class FakeMediaAccess : public MediaAccess {
 public:
  int status(MediaKind kind) override;
  void request(MediaKind kind, std::function<void(bool)> done) override;
  void forget_refusal(MediaKind kind) override;

  void set_status(MediaKind kind, int value);
  int requests() const;
  // Answers the oldest held request (false when none is held).
  bool answer(bool granted);
  // Drops the held requests without answering them.
  void drop();
  // Called (outside the lock) when a request arrives; may answer it at once.
  std::function<void(FakeMediaAccess&)> on_request;

 private:
  mutable std::mutex mutex_;
  std::map<MediaKind, int> status_;
  std::deque<std::function<void(bool)>> held_;
  int requests_ = 0;
};

}  // namespace ov::platform
