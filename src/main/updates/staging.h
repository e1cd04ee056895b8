// The updates folder: a lock shared by every copy of the program, the record of the staged
// update ("staged.json", replaced in one rename), and one folder per staged release. A release
// folder is referred to by the record only once it holds a verified, unpacked package, so a
// failed or partial download never replaces a good staged update.
#pragma once

#include "build_config.h"
#include "common/result.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace ov::update {

inline constexpr const char* kLockBusy =
    "Another copy of " OV_PRODUCT_NAME " is staging or installing an update; try again once it has finished.";

// Held while the updates folder is changed. Copies of the program in other processes are
// refused at once; checks that share `in_process` (the program's one, in AppState) wait for
// each other on it, and without it a check held elsewhere in this process is refused too.
class UpdateLock {
 public:
  static ov::Result<std::shared_ptr<UpdateLock>> acquire(const std::filesystem::path& folder,
                                                         std::mutex* in_process = nullptr);
  ~UpdateLock();
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

 private:
  UpdateLock(std::unique_lock<std::mutex> in_process, int fd) : in_process_(std::move(in_process)), fd_(fd) {}
  std::unique_lock<std::mutex> in_process_;
  int fd_ = -1;
};

struct StagedUpdate {
  std::string version;
  std::filesystem::path release;  // the release folder
  std::filesystem::path root;     // the unpacked program folder inside it
};

std::optional<StagedUpdate> read_staged(const std::filesystem::path& folder);

// Records `release` (a folder directly inside `folder`) as the staged update; the folder
// the record named before is removed.
ov::Status commit_staged(const std::filesystem::path& folder, const std::string& version,
                              const std::filesystem::path& release, const std::filesystem::path& root);

// Forgets the staged update and removes its folder.
void clear_staged(const std::filesystem::path& folder);

// Removes release folders no record refers to (left by an interrupted check). Call with the lock.
void sweep_releases(const std::filesystem::path& folder);

// A new, empty release folder inside `folder`.
ov::Result<std::filesystem::path> new_release_folder(const std::filesystem::path& folder);

}  // namespace ov::update
