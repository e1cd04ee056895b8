/*
 * Makes or reads the shared key on disk: load_or_create_token_key() creates the folders, tries to
 * create the file exclusively, and falls back to reading it when it already exists. The exclusive
 * open decides between processes that start together, so one of them writes a key and the others
 * wait for its text to appear.
 */
#include "relay/token_key_file.h"

#include "build_config.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace relay {
namespace {

// Empty for a bare name and for an entry of the root, which is what ends the recursion in
// make_dirs(): "/a/b" gives "/a", and "/a" gives "".
std::string dir_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

ov::Status make_dirs(const std::string& dir) {
  if (dir.empty()) return ov::done();
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) return ov::done();
  auto status = make_dirs(dir_of(dir));
  if (!status) return status;
  // Another process may make the folder between the stat and this call, so EEXIST counts as
  // success.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return ov::fail("cannot create the folder " + dir + ": " + std::strerror(errno));
  return ov::done();
}

ov::Result<TokenKey> parse_key(const std::string& text, const std::string& path) {
  std::string hex = text;
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  TokenKey key{};
  size_t len = 0;
  // With a null end pointer sodium refuses text holding a stray character instead of stopping in
  // front of it.
  if (hex.size() != 64 ||
      sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &len, nullptr) != 0 || len != 32)
    return ov::fail("the voice token key in " + path + " is not 64 hex characters");
  return key;
}

ov::Result<std::string> read_small_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return ov::fail("cannot open " + path + ": " + std::strerror(errno));
  // Asked of the open descriptor, so the answers hold for the very file that is read, even if the
  // path is replaced meanwhile.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ov::fail(path + " is not a regular file");
  }
  // One group or other bit is enough to refuse the file: 0640 & 077 leaves 040, while 0600 leaves
  // 0.
  if ((st.st_mode & 077) != 0) {
    close(fd);
    return ov::fail(path + " can be read by other users; it must have mode 0600");
  }
  std::string text(256, '\0');
  ssize_t n = read(fd, text.data(), text.size());
  close(fd);
  if (n < 0) return ov::fail("cannot read " + path + ": " + std::strerror(errno));
  text.resize(static_cast<size_t>(n));
  return text;
}

}  // namespace

std::string default_token_key_path() {
  if (const char* file = std::getenv("OV_VOICE_TOKEN_KEY_FILE"); file && *file) return file;
  std::string base;
  // A relative XDG_DATA_HOME is ignored, as if it were unset.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.local/share";
  else base = ".";
  return base + "/" OV_IDENTIFIER "/services/voice-token.key";
}

ov::Result<TokenKey> load_or_create_token_key(const std::string& path) {
  auto dirs = make_dirs(dir_of(path));
  if (!dirs) return ov::fail(dirs.error());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    TokenKey key{};
    randombytes_buf(key.data(), key.size());
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, key.data(), key.size());
    std::string line = std::string(hex, 64) + "\n";
    sodium_memzero(hex, sizeof hex);
    bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    bool closed = close(fd) == 0;
    sodium_memzero(line.data(), line.size());
    if (!written || !closed) {
      // A partial file left here would send each later start down the reading path, to fail there.
      unlink(path.c_str());
      return ov::fail("cannot write the voice token key to " + path);
    }
    return key;
  }
  if (errno != EEXIST) return ov::fail("cannot create " + path + ": " + std::strerror(errno));
  // The account service may have created it a moment ago and still be writing it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    auto text = read_small_file(path);
    if (!text) return ov::fail(text.error());
    bool empty = text.value().empty();
    auto key = parse_key(text.value(), path);
    sodium_memzero(text.value().data(), text.value().size());
    // Only an empty file is worth another look, every 20 ms for up to two seconds; malformed text
    // fails at once.
    if (key || !empty || std::chrono::steady_clock::now() >= deadline) return key;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace relay
