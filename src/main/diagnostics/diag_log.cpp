/*
 * Builds and stores the diagnostics log, one JSON object per line. diag_line accepts only listed
 * event and field names with numbers, booleans, nulls and short tokens, so sentences are refused;
 * append_log_line then prepares a private folder, rotates the file by size and appends.
 * record_diag_event joins the two, while a direct call of append_log_line skips the content
 * checks. tidy_log_folder separately deletes log files by age.
 */
#include "diagnostics/diag_log.h"

#include "files/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

namespace ov {
namespace {

// Compared exactly, case included. Keep the array size equal to the number of names: spare entries
// would be empty views, and an empty event name would then be allowed.
constexpr std::array<std::string_view, 12> kEvents = {
    "launch", "page", "speech.api", "audio.context", "audio.resume", "voice.socket",
    "voice.frames", "onboarding", "overlay.cam", "cam.loopback", "csp.violation", "recording.recovered"};

// "t" and "e" are absent, so no field can overwrite the time and event name that diag_line puts in
// each line. "host" and "origin" have value rules of their own in diag_text_allowed.
constexpr std::array<std::string_view, 32> kFields = {
    "phase", "state", "rate", "host", "code", "reason", "sent", "kb", "recv", "speech", "webkitSpeech",
    "origin", "secure", "media", "step", "of", "name", "action", "ok", "errorName", "width", "height",
    "words", "total", "candidate", "protocol", "version", "microphone", "camera", "probe", "kind", "count"};

class SystemWallClock : public WallClock {
 public:
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
};

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Spaces, slashes, colons and "@" fail, which keeps out sentences and paths: "audio.resume"
// passes, "no device" does not. Empty text passes.
bool bare_token(std::string_view v) {
  for (char c : v)
    if (!ascii_alnum(c) && c != '_' && c != '.' && c != '-') return false;
  return true;
}

// Labels of letters, digits and hyphens joined by single full stops.
bool host_name(std::string_view v) {
  if (v.empty()) return false;
  // True while the current label has no character yet. It refuses ".a" at the first stop, "a..b"
  // at the second, and "a." at the final return.
  bool label_empty = true;
  for (char c : v) {
    if (c == '.') {
      if (label_empty) return false;
      label_empty = true;
    } else if (ascii_alnum(c) || c == '-') {
      label_empty = false;
    } else {
      return false;
    }
  }
  return !label_empty;
}

// "localhost" or a dotted name (an address or a domain; a single word, such as a device's
// "046d:0825" id, is no host), with an optional ":" and a port of one to five digits.
bool host_and_port(std::string_view v) {
  std::size_t colon = v.find(':');
  // Without a colon find gives npos, and substr then takes the whole text as the host.
  std::string_view host = v.substr(0, colon);
  if (host != "localhost" && (!host_name(host) || host.find('.') == std::string_view::npos)) return false;
  if (colon == std::string_view::npos) return true;
  std::string_view port = v.substr(colon + 1);
  // Port "0" and leading zeros such as "080" are refused. The empty test must come before port[0].
  if (port.empty() || port.size() > 5 || port[0] == '0') return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return true;
}

// "null", or a scheme, "://" and a host with an optional port: no path, query or user.
bool origin_text(std::string_view v) {
  if (v == "null") return true;
  std::size_t sep = v.find("://");
  // Refusing a separator at position 0 guarantees a non-empty scheme, which scheme[0] below relies
  // on.
  if (sep == std::string_view::npos || sep == 0) return false;
  std::string_view scheme = v.substr(0, sep);
  if (!((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z'))) return false;
  for (char c : scheme)
    if (!ascii_alnum(c) && c != '.' && c != '-') return false;
  // All the remaining text must be host and port, so even a single trailing slash is refused.
  return host_and_port(v.substr(sep + 3));
}

ov::Error fs_failure(const std::string& what, const std::filesystem::path& path, int error_number) {
  return ov::fail(what + " " + path.string() + ": " + os_error_text(error_number));
}

// Creates each missing folder of `folder` with mode 0700; the log folder itself is brought to
// 0700 when an older build left it wider.
ov::Status ensure_private_folder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::filesystem::path p = folder;
  struct stat st{};
  // Walks up until a path exists. For a/b/c where only a exists, missing becomes c, then b.
  while (!p.empty() && lstat(p.c_str(), &st) != 0) {
    if (errno != ENOENT) return fs_failure("cannot read", p, errno);
    missing.push_back(p);
    std::filesystem::path parent = p.parent_path();
    // The parent of the root is the root itself; without this the loop could not end there.
    if (parent == p) break;
    p = parent;
  }
  // Goes through the list backwards, since a parent must exist before its child: b is made first,
  // then c.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because something else may have created the folder since the walk; the
    // check below still makes sure that the last one is a folder.
    if (mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return fs_failure("cannot create", *it, errno);
  }
  // lstat does not follow links, so a symbolic link in place of the log folder is refused as not a
  // folder.
  if (lstat(folder.c_str(), &st) != 0) return fs_failure("cannot read", folder, errno);
  if (!S_ISDIR(st.st_mode)) return ov::fail("not a folder: " + folder.string());
  // 077 covers the group and other bits: 0755 leaves 055 and is narrowed, 0700 leaves 0 and is
  // untouched. Only the owner's folder is changed, and a failed chmod does not stop the logging.
  if ((st.st_mode & 077) != 0 && st.st_uid == geteuid()) (void)chmod(folder.c_str(), 0700);
  return ov::done();
}

std::chrono::system_clock::time_point modified_at(const struct stat& st) {
  auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

}  // namespace

WallClock& system_wall_clock() {
  static SystemWallClock clock;
  return clock;
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return s < 0 ? 0 : s;
}

std::string unix_seconds_text(std::chrono::system_clock::time_point t) {
  // A time before 1970 gives empty text here, where unix_seconds gives 0.
  if (t.time_since_epoch().count() < 0) return "";
  return std::to_string(unix_seconds(t));
}

bool diag_event_allowed(std::string_view event) {
  for (auto e : kEvents)
    if (e == event) return true;
  return false;
}

bool diag_field_allowed(std::string_view field) {
  for (auto f : kFields)
    if (f == field) return true;
  return false;
}

bool diag_text_allowed(std::string_view field, std::string_view value) {
  // The limit counts bytes, not characters, and holds for every field.
  if (value.size() > kDiagMaxValueBytes) return false;
  if (value.empty()) return true;
  // "invalid" needs its own test, since host_and_port refuses a single word other than
  // "localhost".
  if (field == "host") return value == "invalid" || host_and_port(value);
  if (field == "origin") return origin_text(value);
  return bare_token(value);
}

// Gives the complete line or an error: one refused field refuses the whole event, so no partial
// line is ever returned.
ov::Result<std::string> diag_line(std::string_view event, const nlohmann::json& fields,
                                       std::chrono::system_clock::time_point now) {
  if (!diag_event_allowed(event)) return ov::fail("diagnostic event not allowed: " + std::string(event));
  if (!fields.is_object()) return ov::fail("diagnostic fields must be an object");
  if (fields.size() > kDiagMaxFields) return ov::fail("too many diagnostic fields");
  nlohmann::json line = nlohmann::json::object();
  line["t"] = unix_seconds(now);
  line["e"] = std::string(event);
  // The object's own order is the sorted order of the names.
  for (const auto& [name, value] : fields.items()) {
    if (!diag_field_allowed(name)) return ov::fail("diagnostic field not allowed: " + name);
    if (value.is_null() || value.is_boolean()) {
      line[name] = value;
    } else if (value.is_number()) {
      double x = value.get<double>();
      if (!std::isfinite(x)) return ov::fail("non-finite diagnostic number");
      // Rounds to three decimals: 1.23456 becomes 1234.56, then 1235, then 1.235. The product can
      // overflow for a huge finite number such as 1e306, which is why the result is tested again.
      double r = std::round(x * 1000.0) / 1000.0;
      if (!std::isfinite(r)) return ov::fail("bad number");
      // Whole numbers are written without a fraction, 48000 and not 48000.0. The bound keeps the
      // cast within int64 and below 2^53, up to which a double holds every integer exactly.
      if (std::fabs(r) < 9e15 && r == std::trunc(r))
        line[name] = static_cast<std::int64_t>(r);
      else
        line[name] = r;
    } else if (value.is_string()) {
      if (!diag_text_allowed(name, value.get_ref<const std::string&>()))
        return ov::fail("diagnostic value for " + name + " is not a short token");
      line[name] = value;
    } else {
      return ov::fail("diagnostic value for " + name + " must be a number, bool or short token");
    }
  }
  return line.dump();
}

ov::Status append_log_line(const std::filesystem::path& folder, std::string_view name, std::string_view line) {
  if (auto made = ensure_private_folder(folder); !made) return made;
  std::filesystem::path target = folder / std::string(name);
  struct stat st{};
  // A file that does not exist yet counts as zero bytes.
  std::uint64_t size = lstat(target.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // Rotates before the write that would reach the limit. Otherwise size and line come to at most
  // the limit less one, and the newline added below brings the file to the limit at most.
  if (size + line.size() >= kLogRotateBytes) {
    std::filesystem::path older = target;
    older += ".1";
    // rename replaces an earlier ".1", so one older file is kept and the lines before it are
    // dropped.
    if (rename(target.c_str(), older.c_str()) != 0) return fs_failure("cannot rotate", target, errno);
  }
  // O_APPEND puts each write at the current end, and O_NOFOLLOW makes the open fail if the name is
  // a symbolic link. The mode applies only to a newly created file.
  int fd = open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fs_failure("cannot open", target, errno);
  // A file left by an older build is brought down to the owner's read and write.
  (void)fchmod(fd, 0600);
  std::string text(line);
  text += '\n';
  if (int e = write_all(fd, text); e != 0) {
    // The error number is already in e, so close may change errno without spoiling the message.
    close(fd);
    return fs_failure("cannot write", target, e);
  }
  // close can report a write error that came late, so its result decides whether the line counts
  // as stored.
  if (close(fd) != 0) return fs_failure("cannot close", target, errno);
  return ov::done();
}

ov::Status record_diag_event(const std::filesystem::path& folder, std::string_view event,
                                  const nlohmann::json& fields, WallClock& clock) {
  auto line = diag_line(event, fields, clock.now());
  // A refused event returns before the folder or file is touched.
  if (!line) return ov::fail(line.error());
  return append_log_line(folder, kDiagFile, line.value());
}

void tidy_log_folder(const std::filesystem::path& folder, std::chrono::system_clock::time_point now) {
  (void)unlink((folder / "diagnostics.log").c_str());
  // Age is judged for each file on its own, so a rotated file can go while the current one stays.
  for (const char* name : {"diagnostics.jsonl", "diagnostics.jsonl.1", "probe.log", "probe.log.1"}) {
    std::filesystem::path file = folder / name;
    struct stat st{};
    if (lstat(file.c_str(), &st) != 0) continue;
    auto modified = modified_at(st);
    // A file dated later than now, as after the clock was set back, is kept.
    if (modified > now) continue;
    // Only a file strictly older than the retention goes; one exactly that old stays. Each append
    // renews the time, so the age counts from the last line written.
    if (now - modified > kLogRetention) (void)unlink(file.c_str());
  }
}

}  // namespace ov
