/*
 * Puts new text under a file name by filling a sibling ".tmp" file, closing it and renaming it
 * over the target. The lower helpers report a plain errno value, 0 meaning success; replace_file
 * turns that into a status naming the step and the path. With `durable`, the order is write, flush
 * the file, close, rename, flush the folder.
 */
#include "files/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace ov {

int FileCalls::create_new(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
ssize_t FileCalls::write(int fd, const unsigned char* data, std::size_t size) { return ::write(fd, data, size); }
int FileCalls::sync(int fd) { return ::fsync(fd); }
int FileCalls::close(int fd) { return ::close(fd); }
int FileCalls::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str());
}
int FileCalls::remove(const std::filesystem::path& path) { return ::unlink(path.c_str()); }

namespace {

ov::Error failure(const std::string& what, const std::filesystem::path& path, int error_number) {
  return ov::fail(what + " " + path.string() + ": " + os_error_text(error_number));
}

}  // namespace

std::string os_error_text(int error_number) { return std::strerror(error_number); }

int write_all(FileCalls& files, int fd, std::span<const unsigned char> data, std::uint64_t& written) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = files.write(fd, data.data() + done, data.size() - done);
    // An interrupted call wrote nothing, so the same range is offered again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A write that takes no bytes would repeat forever, so it is reported as a full disk.
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
    // Added to, not reset here, so the caller sets the starting value. Of 10 bytes, a write taking
    // 4 leaves 6, starting at offset 4.
    written += static_cast<std::uint64_t>(n);
  }
  return 0;
}

int write_all(int fd, std::string_view text) {
  FileCalls files;
  std::uint64_t written = 0;
  return write_all(files, fd, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()), written);
}

int sync_retrying(FileCalls& files, int fd) {
  int rc;
  do {
    rc = files.sync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

void sync_folder_of(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  // A bare file name has an empty parent path, which open would refuse.
  if (folder.empty()) folder = ".";
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  (void)::fsync(dir);
  ::close(dir);
}

ov::Status create_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return ov::fail("cannot create " + folder.string() + ": " + ec.message());
  return ov::done();
}

ov::Status replace_file(const std::filesystem::path& target, std::string_view text, bool durable) {
  FileCalls files;
  std::filesystem::path temp = target;
  temp += ".tmp";
  // A leftover temporary file is truncated and reused. After the rename the target carries this
  // file's mode, not the mode the old target had.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failure("cannot create", temp, errno);
  if (int e = write_all(fd, text); e != 0) {
    files.close(fd);
    return failure("cannot write", temp, e);
  }
  if (durable) {
    if (int e = sync_retrying(files, fd); e != 0) {
      files.close(fd);
      return failure("cannot flush", temp, e);
    }
  }
  // Close can report a delayed write error, so it is checked while the old target is still in
  // place.
  if (files.close(fd) != 0) return failure("cannot close", temp, errno);
  if (files.rename(temp, target) != 0) return failure("cannot rename onto", target, errno);
  if (durable) sync_folder_of(target);
  return ov::done();
}

}  // namespace ov
