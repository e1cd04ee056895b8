#include "media_access.h"

#include "build_config.h"
#include "webhost/task_pool.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace ov::platform {

std::optional<MediaKind> media_kind_of(std::string_view kind) {
  if (kind == "audio") return MediaKind::audio;
  if (kind == "video") return MediaKind::video;
  return std::nullopt;
}

namespace {

const char* key_of(MediaKind kind) { return kind == MediaKind::audio ? "audio" : "video"; }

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

std::map<MediaKind, MediaStatus> read_media_record(const std::filesystem::path& file) {
  std::map<MediaKind, MediaStatus> out;
  std::ifstream in(file, std::ios::binary);
  if (!in) return out;
  std::stringstream text;
  text << in.rdbuf();
  auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (!doc.is_object()) return out;
  for (MediaKind kind : {MediaKind::audio, MediaKind::video}) {
    auto it = doc.find(key_of(kind));
    if (it == doc.end() || !it->is_string()) continue;
    if (auto s = status_named(it->get<std::string>())) out[kind] = *s;
  }
  return out;
}

bool write_media_record(const std::filesystem::path& file, const std::map<MediaKind, MediaStatus>& record) {
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [kind, s] : record)
    if (s != MediaStatus::not_determined) doc[key_of(kind)] = name_of(s);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // Written beside the record and renamed over it, so a crash never leaves half a file.
  auto tmp = file;
  tmp += ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << doc.dump() << '\n';
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::filesystem::rename(tmp, file, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

namespace {

class LinuxMediaAccess : public MediaAccess, public std::enable_shared_from_this<LinuxMediaAccess> {
 public:
  LinuxMediaAccess(std::filesystem::path file, AskUser ask) : file_(std::move(file)), ask_(std::move(ask)) {}

  int status(MediaKind kind) override {
    std::lock_guard<std::mutex> g(mutex_);
    auto record = read_media_record(file_);
    auto it = record.find(kind);
    return static_cast<int>(it == record.end() ? MediaStatus::not_determined : it->second);
  }

  void request(MediaKind kind, std::function<void(bool)> done) override {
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
      ask = waiting.empty();
      waiting.push_back(std::move(done));
    }
    if (ask) {
      auto self = shared_from_this();
      webhost::run_on_main([self, kind] { self->show_prompt(kind); });
    }
  }

  void forget_refusal(MediaKind kind) override {
    std::lock_guard<std::mutex> g(mutex_);
    auto record = read_media_record(file_);
    auto it = record.find(kind);
    if (it == record.end() || it->second != MediaStatus::denied) return;
    record.erase(it);
    if (!write_media_record(file_, record)) std::fprintf(stderr, "could not update the media-access record\n");
  }

 private:
  // The prompt's buttons, left to right.
  enum Button : std::size_t { kDontAllow = 0, kAllow = 1 };

  void show_prompt(MediaKind kind) {
    bool audio = kind == MediaKind::audio;
    webhost::Question q;
    q.title = OV_PRODUCT_NAME;
    q.message = audio ? "\u201c" OV_PRODUCT_NAME "\u201d would like to access the microphone."
                      : "\u201c" OV_PRODUCT_NAME "\u201d would like to access the camera.";
    q.detail = audio ? OV_PRODUCT_NAME " listens to your voice to follow your script."
                     : OV_PRODUCT_NAME " shows and records your camera picture.";
    q.buttons = {"Don\u2019t Allow", "Allow"};
    q.keep_above = true;
    if (!ask_) {
      answered(kind, std::nullopt);
      return;
    }
    auto self = shared_from_this();
    ask_(q, [self, kind](std::optional<std::size_t> button) { self->answered(kind, button); });
  }

  void answered(MediaKind kind, std::optional<std::size_t> button) {
    std::vector<std::function<void(bool)>> waiting;
    bool granted = button == kAllow;
    {
      std::lock_guard<std::mutex> g(mutex_);
      // Closing the prompt without choosing leaves the kind undecided.
      if (button == kAllow || button == kDontAllow) {
        auto record = read_media_record(file_);
        record[kind] = granted ? MediaStatus::authorized : MediaStatus::denied;
        write_media_record(file_, record);
      }
      waiting.swap(waiting_[kind]);
    }
    for (auto& done : waiting) done(granted);
  }

  std::filesystem::path file_;
  AskUser ask_;
  std::mutex mutex_;
  std::map<MediaKind, std::vector<std::function<void(bool)>>> waiting_;
};

}  // namespace

std::shared_ptr<MediaAccess> make_linux_media_access(std::filesystem::path record_file, AskUser ask) {
  return std::make_shared<LinuxMediaAccess>(std::move(record_file), std::move(ask));
}

int FakeMediaAccess::status(MediaKind kind) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = status_.find(kind);
  return it == status_.end() ? 0 : it->second;
}

void FakeMediaAccess::request(MediaKind, std::function<void(bool)> done) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    ++requests_;
    held_.push_back(std::move(done));
  }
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

bool FakeMediaAccess::answer(bool granted) {
  std::function<void(bool)> done;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (held_.empty()) return false;
    done = std::move(held_.front());
    held_.pop_front();
  }
  done(granted);
  return true;
}

void FakeMediaAccess::drop() {
  std::deque<std::function<void(bool)>> gone;
  {
    std::lock_guard<std::mutex> g(mutex_);
    gone.swap(held_);
  }
}

}  // namespace ov::platform
