// Another process holding the exclusive lock on a file, as a second copy of the program would:
// the lock is taken before the constructor returns and let go on release() or at the end.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace ovtest {

class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    if (pipe(ready_) != 0 || pipe(release_) != 0) throw std::runtime_error("pipe failed");
    child_ = fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) {
      int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
      char c = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!write(ready_[1], &c, 1);
      (void)!read(release_[0], &c, 1);
      _exit(0);
    }
    char c = 0;
    held_ = read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { release(); }

  // Whether the other process got the lock.
  bool held() const { return held_; }

  // Lets the lock go and waits until the other process has ended.
  void release() {
    if (child_ <= 0) return;
    (void)!write(release_[1], "x", 1);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = 0;
    held_ = false;
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) close(fd);
  }

 private:
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t child_ = 0;
  bool held_ = false;
};

}  // namespace ovtest
