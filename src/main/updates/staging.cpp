/*
 * Keeps one small JSON record naming the release folder that counts as staged. The caller fills a
 * folder from new_release_folder, then commit_staged points the record at it; committing, clearing
 * and sweeping all learn the current release through read_staged. None of these take the lock
 * themselves, so callers hold an UpdateLock across the whole sequence of changes.
 */
#include "updates/staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace ov::update {
namespace fs = std::filesystem;
namespace {

constexpr const char* kRecord = "staged.json";
constexpr const char* kReleasePrefix = "release-";

// The name is joined to the updates folder and may later reach remove_all, so it must stay one
// path component: "release-Ab12Cd" passes, "release-x/../.." does not.
bool plain_child_name(const std::string& name) {
  return name.rfind(kReleasePrefix, 0) == 0 && name.find('/') == std::string::npos && name != "." && name != "..";
}

void sync_folder(const fs::path& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)fsync(fd);
    close(fd);
  }
}

}  // namespace

ov::Result<std::shared_ptr<UpdateLock>> UpdateLock::acquire(const fs::path& folder, std::mutex* in_process_mutex) {
  std::unique_lock<std::mutex> in_process;
  // The mutex comes first and blocks; the file lock then fails at once if held. flock belongs to
  // the open file, so a second open in this same process conflicts too.
  if (in_process_mutex) in_process = std::unique_lock<std::mutex>(*in_process_mutex);
  std::error_code ec;
  fs::create_directories(folder, ec);
  int fd = open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return ov::fail("The updates folder " + folder.string() + " cannot be written.");
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return ov::fail(kLockBusy);
  }
  return std::shared_ptr<UpdateLock>(new UpdateLock(std::move(in_process), fd));
}

// The mutex is a member and unlocks after this body, so a check waiting on it finds the file lock
// already released.
UpdateLock::~UpdateLock() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
}

std::optional<StagedUpdate> read_staged(const fs::path& folder) {
  std::ifstream in(folder / kRecord, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object() || !j.contains("version") || !j["version"].is_string() || !j.contains("release") ||
      !j["release"].is_string() || !j.contains("root") || !j["root"].is_string())
    return std::nullopt;
  std::string release = j["release"];
  std::string root = j["root"];
  // Joining an absolute root would discard the folders before it, and ".." could climb out of the
  // release folder.
  if (!plain_child_name(release) || root.find("..") != std::string::npos || (!root.empty() && root[0] == '/'))
    return std::nullopt;
  StagedUpdate s{j["version"], folder / release, folder / release / root};
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(s.root, ec))) return std::nullopt;
  return s;
}

ov::Status commit_staged(const fs::path& folder, const std::string& version, const fs::path& release,
                              const fs::path& root) {
  // Read before the rename: afterwards the record names the new release and the old folder could
  // not be found.
  auto before = read_staged(folder);
  nlohmann::json record = {{"version", version},
                           {"release", release.filename().string()},
                           {"root", root.lexically_relative(release).string()}};
  fs::path tmp = folder / (std::string(kRecord) + ".tmp");
  {
    std::string text = record.dump() + "\n";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return ov::fail("The staged update could not be recorded.");
    // Flushed before the rename, so a crash cannot put the record's name on incomplete data.
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    close(fd);
    if (!ok) return ov::fail("The staged update could not be recorded.");
  }
  sync_folder(release);
  if (std::rename(tmp.c_str(), (folder / kRecord).c_str()) != 0)
    return ov::fail("The staged update could not be recorded.");
  // Makes the rename durable before the old release goes; otherwise a crash could bring back a
  // record whose folder is gone.
  sync_folder(folder);
  if (before && before->release != release) {
    std::error_code ec;
    fs::remove_all(before->release, ec);
  }
  return ov::done();
}

void clear_staged(const fs::path& folder) {
  auto before = read_staged(folder);
  std::error_code ec;
  // The record goes before the folder: an interruption then leaves an unreferenced folder, which
  // sweep_releases collects.
  fs::remove(folder / kRecord, ec);
  sync_folder(folder);
  if (before) fs::remove_all(before->release, ec);
}

void sweep_releases(const fs::path& folder) {
  auto staged = read_staged(folder);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::string name = e.path().filename().string();
    if (name.rfind(kReleasePrefix, 0) != 0) continue;
    if (staged && staged->release.filename() == name) continue;
    std::error_code rm;
    fs::remove_all(e.path(), rm);
  }
}

ov::Result<fs::path> new_release_folder(const fs::path& folder) {
  std::string tmpl = (folder / (std::string(kReleasePrefix) + "XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return ov::fail("The update's staging folder could not be made.");
  return fs::path(tmpl);
}

}  // namespace ov::update
