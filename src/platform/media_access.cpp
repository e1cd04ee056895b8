/*
 * Remembers the user's microphone and camera decisions, asks when there is none, and keeps them in
 * a small JSON file. A request is answered at once from memory if the kind is decided; otherwise
 * its callback waits while one prompt per kind is shown. The answer updates memory, goes to the
 * waiting callbacks and is handed to a save job. A fake with settable statuses and hand-released
 * answers stands in for tests.
 */
#include "media_access.h"

#include "build_config.h"
#include "webhost/task_pool.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace ov::platform {

// The match is exact and case-sensitive; other text gives nullopt.
std::optional<MediaKind> media_kind_of(std::string_view kind) {
  if (kind == "audio") return MediaKind::audio;
  if (kind == "video") return MediaKind::video;
  return std::nullopt;
}

namespace {

// These names are the JSON keys, used for both reading and writing the record.
const char* key_of(MediaKind kind) { return kind == MediaKind::audio ? "audio" : "video"; }

// Inverse of name_of. An unknown name gives nullopt, so the reader leaves that kind undecided.
std::optional<MediaStatus> status_named(const std::string& name) {
  if (name == "authorized") return MediaStatus::authorized;
  if (name == "denied") return MediaStatus::denied;
  if (name == "restricted") return MediaStatus::restricted;
  if (name == "not-determined") return MediaStatus::not_determined;
  return std::nullopt;
}

const char* name_of(MediaStatus s) {
  switch (s) {
    case MediaStatus::authorized: return "authorized";
    case MediaStatus::denied: return "denied";
    case MediaStatus::restricted: return "restricted";
    default: return "not-determined";
  }
}

}  // namespace

// Reports no errors: a file that is absent, unsuitable or malformed gives an empty map, which
// callers read as undecided.
std::map<MediaKind, MediaStatus> read_media_record(const std::filesystem::path& file) {
  std::map<MediaKind, MediaStatus> out;
  // Non-blocking, so a FIFO at the path never waits for a writer; only a small regular file
  // is read at all.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return out;
  struct stat st {};
  std::string text;
  // Checks the opened descriptor rather than the path, so the file tested is the file read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<std::size_t>(st.st_size) <= kMaxMediaRecordBytes) {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
      // The file grew while being read: it is no record of ours.
      if (text.size() > kMaxMediaRecordBytes) {
        text.clear();
        break;
      }
    }
  }
  ::close(fd);
  // With exceptions turned off, bad or empty text yields a discarded value, which is not an
  // object.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return out;
  for (MediaKind kind : {MediaKind::audio, MediaKind::video}) {
    auto it = doc.find(key_of(kind));
    // A bad entry costs only its own kind; the other is still read.
    if (it == doc.end() || !it->is_string()) continue;
    if (auto s = status_named(it->get<std::string>())) out[kind] = *s;
  }
  return out;
}

ov::Status write_media_record(const std::filesystem::path& file, const std::map<MediaKind, MediaStatus>& record) {
  nlohmann::json doc = nlohmann::json::object();
  // Undecided kinds are left out, since absence already means that; with nothing decided the file
  // holds "{}".
  for (const auto& [kind, s] : record)
    if (s != MediaStatus::not_determined) doc[key_of(kind)] = name_of(s);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return ov::fail(file.parent_path().string() + ": " + ec.message());
  // Written beside the record and renamed over it, so a crash never leaves half a file.
  auto tmp = file;
  // The process id keeps two processes from sharing a temporary file, and staying in the same
  // directory lets the rename replace the record in one step.
  tmp += ".tmp-" + std::to_string(::getpid());
  std::string text = doc.dump() + "\n";
  // O_TRUNC clears a leftover of the same name, O_NOFOLLOW refuses a symbolic link there, and 0600
  // gives a new file to its owner only.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return ov::fail(tmp.string() + ": " + std::strerror(errno));
  std::size_t written = 0;
  int err = 0;
  while (written < text.size()) {
    // A write may take only part of the text, so the loop resumes at `written`.
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so EIO stands in to keep `err` non-zero.
      err = n < 0 ? errno : EIO;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so the record's name does not come to point at data still missing
  // from the disk.
  if (!err && ::fsync(fd) != 0) err = errno;
  // close can report a write error too, but the first error is the one kept.
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    std::filesystem::remove(tmp, ec);
    return ov::fail(file.string() + ": " + std::strerror(err));
  }
  std::filesystem::rename(tmp, file, ec);
  if (ec) {
    // Built before the clean-up, because remove reuses `ec` and would overwrite the reason.
    std::string why = file.string() + ": " + ec.message();
    std::filesystem::remove(tmp, ec);
    return ov::fail(why);
  }
  return ov::done();
}

namespace {

// Must be owned by a shared_ptr, as jobs and prompts hold one to keep it alive. When both mutexes
// are needed, io_mutex_ is taken first. Callbacks run with neither held, so they may call back in.
class LinuxMediaAccess : public MediaAccess, public std::enable_shared_from_this<LinuxMediaAccess> {
 public:
  LinuxMediaAccess(std::filesystem::path file, AskUser ask, RunBlocking run_blocking)
      : file_(std::move(file)), ask_(std::move(ask)), run_blocking_(std::move(run_blocking)) {}

  void start_loading() {
    auto self = shared_from_this();
    blocking([self] { self->ensure_loaded(); });
  }

  // Never waits for the file: until loading ends, a kind not yet decided in memory reads as not
  // determined.
  int status(MediaKind kind) override {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = record_.find(kind);
    return static_cast<int>(it == record_.end() ? MediaStatus::not_determined : it->second);
  }

  void request(MediaKind kind, std::function<void(bool)> done) override {
    // May block on the file, either to load it or to wait for a save in progress.
    ensure_loaded();
    int now = status(kind);
    if (now == static_cast<int>(MediaStatus::authorized)) {
      done(true);
      return;
    }
    // A refused or restricted kind is not asked again unless the refusal was forgotten first.
    if (now != static_cast<int>(MediaStatus::not_determined)) {
      done(false);
      return;
    }
    bool ask = false;
    {
      std::lock_guard<std::mutex> g(mutex_);
      auto& waiting = waiting_[kind];
      // Only the request that finds the list empty opens a prompt. A second one for the microphone
      // just joins the list, and one answer serves both.
      ask = waiting.empty();
      waiting.push_back(std::move(done));
    }
    if (ask) {
      auto self = shared_from_this();
      webhost::run_on_main([self, kind] { self->show_prompt(kind); });
    }
  }

  void forget_refusal(MediaKind kind) override {
    ensure_loaded();
    {
      std::lock_guard<std::mutex> g(mutex_);
      auto it = record_.find(kind);
      // Only a denial is erased; authorized and restricted stay. After the erase the next request
      // prompts again.
      if (it == record_.end() || it->second != MediaStatus::denied) return;
      record_.erase(it);
    }
    // Saved on the calling thread, not through run_blocking_. If it fails, the refusal is still
    // forgotten in memory.
    if (auto saved = save(); !saved) std::fprintf(stderr, "could not update the media-access record: %s\n", saved.error().c_str());
  }

 private:
  // The prompt's buttons, left to right.
  enum Button : std::size_t { kDontAllow = 0, kAllow = 1 };

  // Without a runner the job is done on the caller's thread before this returns.
  void blocking(std::function<void()> job) {
    if (run_blocking_)
      run_blocking_(std::move(job));
    else
      job();
  }

  void ensure_loaded() {
    // Held for the whole read, so a second caller waits and then finds loaded_ set. mutex_ is let
    // go meanwhile, so status() is not held up by the disk.
    std::lock_guard<std::mutex> io(io_mutex_);
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (loaded_) return;
    }
    auto record = read_media_record(file_);
    std::lock_guard<std::mutex> g(mutex_);
    // A choice made before the file was read is newer than the file.
    for (const auto& [kind, s] : record) record_.emplace(kind, s);
    loaded_ = true;
  }

  // Writes what is decided now; writes never overlap, and the last one holds the latest state.
  ov::Status save() {
    std::lock_guard<std::mutex> io(io_mutex_);
    std::map<MediaKind, MediaStatus> record;
    {
      std::lock_guard<std::mutex> g(mutex_);
      // Copied only after io_mutex_ is held, so a save that had to queue picks up decisions made
      // while it waited.
      record = record_;
    }
    return write_media_record(file_, record);
  }

  void show_prompt(MediaKind kind) {
    bool audio = kind == MediaKind::audio;
    webhost::Question q;
    q.title = OV_PRODUCT_NAME;
    q.message = audio ? "\u201c" OV_PRODUCT_NAME "\u201d would like to access the microphone."
                      : "\u201c" OV_PRODUCT_NAME "\u201d would like to access the camera.";
    q.detail = audio ? OV_PRODUCT_NAME " listens to your voice to follow your script."
                     : OV_PRODUCT_NAME " shows and records your camera picture.";
    // The order must match Button, because the answer comes back as an index: 0 refuses, 1 allows.
    q.buttons = {"Don\u2019t Allow", "Allow"};
    q.keep_above = true;
    if (!ask_) {
      // With no way to ask, the waiting requests get false and the kind stays undecided.
      answered(kind, std::nullopt);
      return;
    }
    auto self = shared_from_this();
    ask_(q, [self, kind](std::optional<std::size_t> button) { self->answered(kind, button); });
  }

  // On the main loop: the choice holds at once, in memory; the file is written elsewhere.
  void answered(MediaKind kind, std::optional<std::size_t> button) {
    std::vector<std::function<void(bool)>> waiting;
    // An empty optional equals neither button, so a closed prompt grants nothing.
    bool granted = button == kAllow;
    // Closing the prompt without choosing leaves the kind undecided.
    bool decided = button == kAllow || button == kDontAllow;
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (decided) record_[kind] = granted ? MediaStatus::authorized : MediaStatus::denied;
      // Emptied under the same lock that records the choice. After a prompt closed without a
      // choice, the next request therefore finds an empty list and opens a new one.
      waiting.swap(waiting_[kind]);
    }
    if (decided) {
      auto self = shared_from_this();
      // The save may run off the main loop, so a failure is posted back there to be shown.
      blocking([self, kind] {
        if (auto saved = self->save(); !saved) {
          std::string why = saved.error();
          webhost::run_on_main([self, kind, why] { self->tell_unsaved(kind, why); });
        }
      });
    }
    // Runs whether or not the save succeeds, since the choice in memory is what counts for this
    // session.
    for (auto& done : waiting) done(granted);
  }

  void tell_unsaved(MediaKind kind, const std::string& why) {
    std::fprintf(stderr, "could not save the media-access record: %s\n", why.c_str());
    if (!ask_) return;
    bool audio = kind == MediaKind::audio;
    webhost::Question q;
    q.title = OV_PRODUCT_NAME;
    q.message = audio ? OV_PRODUCT_NAME " could not save your choice for the microphone."
                      : OV_PRODUCT_NAME " could not save your choice for the camera.";
    q.detail = "It holds until you quit " OV_PRODUCT_NAME ", and you will be asked again next time. The record could not be written: " + why;
    q.buttons = {"OK"};
    q.informational = true;
    q.keep_above = true;
    // The notice only informs, so its answer is ignored.
    ask_(q, [](std::optional<std::size_t>) {});
  }

  std::filesystem::path file_;
  AskUser ask_;
  RunBlocking run_blocking_;
  std::mutex io_mutex_;  // the file: one read or write at a time
  std::mutex mutex_;     // the decisions in memory and the waiting requests
  bool loaded_ = false;
  std::map<MediaKind, MediaStatus> record_;
  // A non-empty list means a prompt for that kind is already posted or showing.
  std::map<MediaKind, std::vector<std::function<void(bool)>>> waiting_;
};

}  // namespace

std::shared_ptr<MediaAccess> make_linux_media_access(std::filesystem::path record_file, AskUser ask,
                                                     RunBlocking run_blocking) {
  auto access = std::make_shared<LinuxMediaAccess>(std::move(record_file), std::move(ask), std::move(run_blocking));
  // Kept out of the constructor because shared_from_this works only once a shared_ptr owns the
  // object.
  access->start_loading();
  return access;
}

int FakeMediaAccess::status(MediaKind kind) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = status_.find(kind);
  // A kind that was never set reads as 0.
  return it == status_.end() ? 0 : it->second;
}

void FakeMediaAccess::request(MediaKind, std::function<void(bool)> done) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    ++requests_;
    held_.push_back(std::move(done));
  }
  // Called after the lock is released, so the hook can call answer() at once without deadlocking
  // on the non-recursive mutex.
  if (on_request) on_request(*this);
}

void FakeMediaAccess::forget_refusal(MediaKind kind) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = status_.find(kind);
  if (it != status_.end() && it->second == static_cast<int>(MediaStatus::denied)) it->second = 0;
}

void FakeMediaAccess::set_status(MediaKind kind, int value) {
  std::lock_guard<std::mutex> g(mutex_);
  status_[kind] = value;
}

int FakeMediaAccess::requests() const {
  std::lock_guard<std::mutex> g(mutex_);
  return requests_;
}

// Answers the oldest held request and returns false when there is none. The status is not changed;
// a test sets that separately.
bool FakeMediaAccess::answer(bool granted) {
  std::function<void(bool)> done;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (held_.empty()) return false;
    // Moved out and called after unlocking, so the callback may make another request.
    done = std::move(held_.front());
    held_.pop_front();
  }
  done(granted);
  return true;
}

void FakeMediaAccess::drop() {
  // Declared outside the locked block, so the unanswered callbacks, and whatever they own, are
  // destroyed after the mutex is released.
  std::deque<std::function<void(bool)>> gone;
  {
    std::lock_guard<std::mutex> g(mutex_);
    gone.swap(held_);
  }
}

}  // namespace ov::platform
