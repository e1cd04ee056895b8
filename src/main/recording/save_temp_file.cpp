/*
 * Writes a complete body so that the target name changes only at the last step. write_whole
 * creates a temporary file, writes, flushes and closes it, then renames it over the target; a
 * failure up to and including the rename removes the temporary file and reports the cause.
 */
#include "recording/save_temp_file.h"

#include "recording/save_names.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>

namespace ov {

std::filesystem::path temp_beside(const std::filesystem::path& target) {
  static std::mutex m;
  static std::mt19937_64 rng{std::random_device{}()};
  std::uint64_t r;
  {
    // The generator is shared by all callers, and drawing a number changes its state, so threads
    // must take turns.
    std::lock_guard<std::mutex> g(m);
    r = rng();
  }
  char name[40];
  std::snprintf(name, sizeof name, ".orlavoce-%08llx.part", static_cast<unsigned long long>(r & 0xFFFFFFFFull));
  return target.parent_path() / name;
}

std::string os_failure(const std::string& what, const std::filesystem::path& p, int error_number) {
  return what + " " + path_text(p) + ": " + os_error_text(error_number);
}

ov::Result<std::pair<int, std::filesystem::path>> create_temp(FileCalls& files, const std::filesystem::path& target) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::filesystem::path temp = temp_beside(target);
    int fd = files.create_new(temp);
    if (fd >= 0) return std::make_pair(fd, temp);
    // Only a name that is already taken is worth another random try; other errors would most
    // likely recur, so they are reported at once.
    if (errno != EEXIST) {
      std::filesystem::path folder = target.parent_path();
      return ov::fail(os_failure("cannot create a file in", folder.empty() ? "." : folder, errno));
    }
  }
  return ov::fail("cannot create a file in " + path_text(target.parent_path()) + ": every temporary name is taken");
}

ov::Status write_whole(FileCalls& files, const std::filesystem::path& target, std::span<const unsigned char> body) {
  auto created = create_temp(files, target);
  if (!created) return ov::fail(created.error());
  auto [fd, temp] = created.value();
  // `open` tells whether the descriptor still has to be closed. It is false once close has been
  // called, even if that failed, since closing twice could hit a descriptor reused elsewhere.
  auto give_up = [&](std::string why, bool open) -> ov::Status {
    if (open) files.close(fd);
    files.remove(temp);
    return ov::fail(std::move(why));
  };
  std::uint64_t written = 0;
  if (int e = write_all(files, fd, body, written)) return give_up(os_failure("cannot write", target, e), true);
  // Flushed before the rename, so that the target name does not come to stand for data still
  // waiting to reach the disk.
  if (int e = sync_retrying(files, fd)) return give_up(os_failure("cannot flush", target, e), true);
  if (files.close(fd) != 0) return give_up(os_failure("cannot close", target, errno), false);
  if (files.rename(temp, target) != 0) return give_up(os_failure("cannot replace", target, errno), false);
  // The rename is a change to the folder, which syncing the file did not cover.
  sync_folder_of(target);
  return ov::done();
}

}  // namespace ov
