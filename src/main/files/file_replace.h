// Whole-file writes that never leave a half-written file under the target's name, and the one
// write-and-flush loop every file the program writes goes through.
#pragma once

#include "common/result.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace ov {

// The system calls the writes make, replaceable so tests can make any of them fail.
class FileCalls {
 public:
  virtual ~FileCalls() = default;
  // Each returns -1 and sets errno on failure, as the system call does.
  virtual int create_new(const std::filesystem::path& path);  // O_CREAT | O_EXCL, write only
  virtual ssize_t write(int fd, const unsigned char* data, std::size_t size);
  virtual int sync(int fd);
  virtual int close(int fd);
  virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual int remove(const std::filesystem::path& path);
};

// Writes all of `data` to `fd`, retrying short and interrupted writes; answers 0, or the error
// number of the failed write. `written` counts the bytes that reached the file either way.
int write_all(FileCalls& files, int fd, std::span<const unsigned char> data, std::uint64_t& written);
// The same through the system's own calls.
int write_all(int fd, std::string_view text);
// Flushes `fd` to stable storage, retrying when interrupted; 0, or the error number.
int sync_retrying(FileCalls& files, int fd);
// Flushes the folder holding `file`, after a rename into it (a failure loses nothing we could report).
void sync_folder_of(const std::filesystem::path& file);

// Writes `text` to "<target>.tmp" in the same folder and renames it onto `target`. When
// `durable`, the file is flushed to stable storage before the rename and the folder after it
// (a failure of the folder's flush is ignored: the rename itself has happened).
ov::Status replace_file(const std::filesystem::path& target, std::string_view text, bool durable);

// Creates the folder with all missing parents.
ov::Status create_folder(const std::filesystem::path& folder);

// The operating system's description of an error number.
std::string os_error_text(int error_number);

}  // namespace ov
