/*
 * Unpacks a tar archive entry by entry, working from an open descriptor of the target folder
 * instead of from full path names. Each entry's name is split into checked parts, the parent
 * folder is opened one step at a time, and the entry is then created relative to that descriptor
 * as a hard link, folder, symbolic link or regular file. The first entry that breaks a rule or a
 * limit ends the whole run, and what was written before it stays in place. Links count on earlier
 * entries, so the archive's order matters.
 */
#include "updates/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov::update {
namespace {

// Words every refusal of one entry alike; `why` continues the sentence after the entry's name and
// carries no full stop.
std::string refused(const std::string& name, const std::string& why) {
  return "The update package was refused: the entry \"" + name + "\" " + why + ".";
}

// The name's parts, or nullopt when it is absolute, climbs with "..", or is empty.
std::optional<std::vector<std::string>> safe_parts(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty parts and "." are dropped, so "a//b/./c/" gives a, b, c. The test is <= because a
  // trailing slash leaves `start` at the end of the name, where substr still answers an empty
  // part.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Names such as "." or "./" leave nothing to create. Callers rely on a returned list having at
  // least one part when they take its back().
  if (parts.empty()) return std::nullopt;
  return parts;
}

// Whether a symbolic link at `parts` pointing at `target` stays inside the folder. The target
// may climb only at its start and only as far as the link's own folder is deep; after that it
// only descends. Since every folder of the package is a real folder and each link obeys the
// same rule, no chain of links resolves outside.
bool link_stays_inside(const std::vector<std::string>& parts, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  // For a link at a/b/l the depth is 2: "../../x" counts down to 0 and is accepted, while
  // "../../../x" reaches -1 and is refused.
  long depth = static_cast<long>(parts.size()) - 1;  // the folder the link is in
  bool descended = false;
  size_t start = 0;
  while (start <= target.size()) {
    size_t slash = target.find('/', start);
    std::string_view part = target.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") {
      // A climb after a descent, as in "x/../y", is refused even where it would stay inside by its
      // spelling: x may itself be a link, and then ".." leads somewhere else.
      if (descended || --depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      descended = true;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

// Owns one file descriptor and closes it on every way out. It can be moved but not copied, so no
// descriptor is closed twice.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd >= 0) close(fd);
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
};

// Opens the folder holding the last part, creating missing folders on the way; every step
// refuses to follow a symbolic link.
ov::Result<int> open_parent(int root, const std::vector<std::string>& parts, const std::string& name) {
  // Walks on a duplicate, since each step closes the folder it leaves and the root must stay open
  // for the following entries.
  Fd dir(dup(root));
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // A folder that exists is fine, as entries may share parents or come before their folder's own
    // entry. EEXIST also covers a file or link of that name, which the openat below turns away.
    if (mkdirat(dir.fd, parts[i].c_str(), 0755) != 0 && errno != EEXIST)
      return ov::fail(refused(name, "could not be unpacked"));
    Fd next(openat(dir.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd < 0) return ov::fail(refused(name, "lies under a link or a file"));
    dir = std::move(next);
  }
  // Hands the descriptor over: clearing the field stops the destructor from closing it, and the
  // caller must wrap the result in an Fd of its own.
  int fd = dir.fd;
  dir.fd = -1;
  return fd;
}

// For example, a file recorded as 04777 becomes 0755, and one recorded as 0444 becomes 0644. The
// owner's bits are added so that folders can still be filled and files rewritten or removed. The
// process's umask may take further bits away.
mode_t plain_mode(mode_t recorded, bool directory) {
  // Owner's rights as recorded, read (and search) for others; never set-id, sticky or writable
  // by others.
  mode_t m = recorded & 0755;
  if (directory) m |= 0700;
  else m |= 0600;
  return m;
}

}  // namespace

ov::Status extract_package(const std::filesystem::path& archive_path, const std::filesystem::path& into,
                                const ExtractLimits& limits) {
  // Holds when the program runs under another user's rights than those of the user who started it.
  if (geteuid() != getuid()) return ov::fail("Updates are not unpacked with raised privileges.");
  std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
  if (!a) return ov::fail("The update package could not be opened.");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_filter_xz(a.get());
  archive_read_support_filter_zstd(a.get());
  archive_read_support_filter_bzip2(a.get());
  archive_read_support_format_tar(a.get());
  archive_read_support_format_gnutar(a.get());
  if (archive_read_open_filename(a.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK)
    return ov::fail(std::string("The update package could not be unpacked: ") + archive_error_string(a.get()));
  // With O_NOFOLLOW a staging folder that is itself a symbolic link is not accepted. All later
  // paths start from this descriptor, so renaming the folder meanwhile does not redirect them.
  Fd root(open(into.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.fd < 0) return ov::fail("The update's staging folder could not be opened.");

  std::uint64_t total = 0, entries = 0;
  std::vector<char> buf(1 << 16);
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // Warnings from the archive library count as failures too; an update is not unpacked from an
    // archive that is only partly readable.
    if (r != ARCHIVE_OK)
      return ov::fail(std::string("The update package could not be unpacked: ") + archive_error_string(a.get()));
    // Counted before anything else, so entries that are skipped or create no file use up the limit
    // as well.
    if (++entries > limits.max_entries) return ov::fail("The update package holds more entries than allowed.");
    const char* raw_name = archive_entry_pathname(entry);
    std::string name = raw_name ? raw_name : "";
    mode_t type = archive_entry_filetype(entry);
    // Archives made from "." begin with this entry. It has to be passed over here, because
    // safe_parts finds no part in it and it would be refused.
    if (type == AE_IFDIR && (name == "." || name == "./")) continue;  // the folder itself
    auto parts = safe_parts(name);
    if (!parts) return ov::fail(refused(name, "would be written outside the update folder"));
    const char* hardlink = archive_entry_hardlink(entry);
    auto parent = open_parent(root.fd, *parts, name);
    if (!parent) return ov::fail(parent.error());
    Fd dir(parent.value());
    const std::string& leaf = parts->back();

    // Handled before the type is looked at, since such an entry names a file unpacked earlier and
    // brings no content of its own to write.
    if (hardlink) {
      auto target = safe_parts(hardlink);
      if (!target) return ov::fail(refused(name, "links to a file outside the update folder"));
      auto target_parent = open_parent(root.fd, *target, name);
      if (!target_parent) return ov::fail(target_parent.error());
      Fd tdir(target_parent.value());
      struct stat st;
      // The target must already exist as a regular file, so a hard link has to follow its file in
      // the archive. A symbolic link as target is refused, because its own type is read and not
      // that of what it points at.
      if (fstatat(tdir.fd, target->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return ov::fail(refused(name, "links to something that is not a file of the package"));
      if (linkat(tdir.fd, target->back().c_str(), dir.fd, leaf.c_str(), 0) != 0)
        return ov::fail(refused(name, "could not be unpacked"));
      continue;
    }
    if (type == AE_IFDIR) {
      // A repeated folder entry is accepted but leaves the mode of the existing folder as it is.
      // The fstatat below tells an existing folder from a file or link of the same name.
      if (mkdirat(dir.fd, leaf.c_str(), plain_mode(archive_entry_perm(entry), true)) != 0 && errno != EEXIST)
        return ov::fail(refused(name, "could not be unpacked"));
      struct stat st;
      if (fstatat(dir.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
        return ov::fail(refused(name, "clashes with an earlier entry"));
      continue;
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(*parts, target))
        return ov::fail(refused(name, "is a link that leaves the update folder"));
      // symlinkat does not replace anything, so a second entry of the same name fails here.
      if (symlinkat(target, dir.fd, leaf.c_str()) != 0) return ov::fail(refused(name, "clashes with an earlier entry"));
      continue;
    }
    if (type != AE_IFREG) return ov::fail(refused(name, "is a device, fifo or socket, which an update may not hold"));
    // A regular file must state its size, because the total below is checked against that number
    // before any content is written.
    if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0 ||
        static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.max_entry_bytes)
      return ov::fail(refused(name, "is larger than allowed"));
    std::uint64_t size = static_cast<std::uint64_t>(archive_entry_size(entry));
    if (total + size > limits.max_total_bytes) return ov::fail("The update package unpacks to more than allowed.");
    // O_EXCL makes a repeated name fail instead of overwriting the earlier file, or writing
    // through a link placed there by an earlier entry.
    Fd out(openat(dir.fd, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  plain_mode(archive_entry_perm(entry), false)));
    if (out.fd < 0) return ov::fail(refused(name, "clashes with an earlier entry"));
    std::uint64_t written = 0;
    for (;;) {
      la_ssize_t n = archive_read_data(a.get(), buf.data(), buf.size());
      if (n == 0) break;
      if (n < 0)
        return ov::fail(std::string("The update package could not be unpacked: ") + archive_error_string(a.get()));
      written += static_cast<std::uint64_t>(n);
      // Holds the content to the announced size, on which the check of the total was based.
      if (written > size) return ov::fail(refused(name, "is larger than allowed"));
      // write may take fewer bytes than offered, so the rest is offered again from `off`.
      for (la_ssize_t off = 0; off < n;) {
        ssize_t w = write(out.fd, buf.data() + off, static_cast<size_t>(n - off));
        if (w <= 0) return ov::fail("The update could not be written to its staging folder.");
        off += w;
      }
    }
    // A delayed disk error shows up here, while the update can still be refused.
    if (fsync(out.fd) != 0) return ov::fail("The update could not be written to its staging folder.");
    total += written;
  }
  return ov::done();
}

}  // namespace ov::update
