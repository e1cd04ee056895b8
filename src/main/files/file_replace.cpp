#include "files/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace ov {
namespace {

int flush_fd(int fd) {
  int rc;
  do {
    rc = fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

ov::Error failure(const std::string& what, const std::filesystem::path& path, int error_number) {
  return ov::fail(what + " " + path.string() + ": " + os_error_text(error_number));
}

}  // namespace

std::string os_error_text(int error_number) { return std::strerror(error_number); }

int write_all(int fd, std::string_view data) {
  std::size_t written = 0;
  while (written < data.size()) {
    ssize_t n = write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

ov::Status create_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return ov::fail("cannot create " + folder.string() + ": " + ec.message());
  return ov::done();
}

ov::Status replace_file(const std::filesystem::path& target, std::string_view text, bool durable) {
  std::filesystem::path temp = target;
  temp += ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failure("cannot create", temp, errno);
  if (int e = write_all(fd, text); e != 0) {
    close(fd);
    return failure("cannot write", temp, e);
  }
  if (durable && flush_fd(fd) != 0) {
    int e = errno;
    close(fd);
    return failure("cannot flush", temp, e);
  }
  if (close(fd) != 0) return failure("cannot close", temp, errno);
  if (rename(temp.c_str(), target.c_str()) != 0) return failure("cannot rename onto", target, errno);
  if (durable) {
    int dir = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      flush_fd(dir);
      close(dir);
    }
  }
  return ov::done();
}

}  // namespace ov
