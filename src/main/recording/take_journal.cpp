/*
 * Keeps a small note on disk for a take that is still being written, and later uses leftover notes
 * to move the parts to their final names. journal_take writes a note and forget_take removes it;
 * after a crash, the note is what links a part to its chosen path. Recovery starts with
 * take_notes, whose list goes to recover_interrupted_takes: it parses each note, checks the part,
 * picks a free name and moves the part there. The note is removed after the move, not before, so
 * an interrupted recovery can be repeated.
 */
#include "recording/take_journal.h"

#include "files/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace ov {
namespace {

// "orlavoce-take 1", a line feed, then the chosen path and the part path, each ended by a NUL
// (a path may hold any byte but NUL, line feeds included).
constexpr std::string_view kHeader = "orlavoce-take 1\n";
constexpr std::string_view kNoteSuffix = ".take";

struct Note {
  std::filesystem::path chosen, part;
};

// Both paths must be non-empty and the second NUL must be the last byte, so a cut-off note or one
// with extra bytes gives nullopt. With "/a", NUL, "/b", NUL after the header, first is 2, second
// is 5 and the size is 6, which passes.
std::optional<Note> read_note(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // compare stops at the end of a short text, so a file shorter than the header is refused here
  // and the substr below cannot start past the end.
  if (text.compare(0, kHeader.size(), kHeader) != 0) return std::nullopt;
  std::string_view rest = std::string_view(text).substr(kHeader.size());
  auto first = rest.find('\0');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  auto second = rest.find('\0', first + 1);
  if (second == std::string_view::npos || second == first + 1 || second + 1 != rest.size()) return std::nullopt;
  return Note{std::filesystem::path(std::string(rest.substr(0, first))),
              std::filesystem::path(std::string(rest.substr(first + 1, second - first - 1)))};
}

// lstat looks at a symbolic link itself, so even a dangling link counts as taken. Errors other
// than ENOENT count as taken too, because they do not show that the name is free.
bool exists_at_all(const std::filesystem::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 || errno != ENOENT;
}

// Flushes the folder's entries, so that a rename or removal in it survives a power cut. An empty
// path means the current folder, since parent_path() of a bare file name is empty. Failures are
// not reported.
void sync_folder(const std::filesystem::path& folder) {
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  (void)::fsync(dir);
  ::close(dir);
}

// Moves `from` to `to` only while nothing is at `to`: answers 0, EEXIST when `to` is taken, or
// the error number of the failure.
int move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef SYS_renameat2
  constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kNoReplace) == 0) return 0;
  // EINVAL and ENOSYS mean that the flag or the call is not supported, so the fallbacks below get
  // their turn. Any other error is final, EEXIST included.
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // A file system without the flag: a hard link fails when the name is taken.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // Without hard links either: check, then rename (a name taken in between is the only risk).
  if (exists_at_all(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Pads with zeros to 16 digits: 255 becomes "00000000000000ff", which with its NUL takes 17 of the
// 20 bytes.
std::string hex8(std::size_t v) {
  char out[20];
  std::snprintf(out, sizeof out, "%016zx", v);
  return out;
}

}  // namespace

bool is_our_part_name(const std::string& name) {
  constexpr std::string_view head = ".orlavoce-", tail = ".part";
  // The exact length, 10 + 8 + 5 = 23, is checked first, so the comparisons and the indexing below
  // stay in bounds.
  if (name.size() != head.size() + 8 + tail.size()) return false;
  if (name.compare(0, head.size(), head) != 0 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  for (std::size_t i = head.size(); i < head.size() + 8; ++i) {
    char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

ov::Result<std::filesystem::path> journal_take(const std::filesystem::path& folder,
                                                    const std::filesystem::path& chosen,
                                                    const std::filesystem::path& part) {
  if (auto made = create_folder(folder); !made) return ov::fail(made.error());
  ::chmod(folder.c_str(), 0700);
  // The hash covers the whole part path, so parts with the same file name in different folders get
  // different notes. It is not recomputed at recovery: notes are found by their suffix and the
  // paths are read from their contents.
  std::filesystem::path note = folder / (part.filename().string() + "-" + hex8(std::hash<std::string>{}(part.native())) +
                                         std::string(kNoteSuffix));
  std::string text(kHeader);
  text += chosen.native();
  text += '\0';
  text += part.native();
  text += '\0';
  if (auto written = replace_file(note, text, true); !written) return ov::fail(written.error());
  return note;
}

// An empty path stands for a stream that was begun without a journal folder. The folder is flushed
// only when a note was really removed.
void forget_take(const std::filesystem::path& note) {
  if (note.empty()) return;
  if (::unlink(note.c_str()) == 0) sync_folder(note.parent_path());
}

// The answer holds only for the moment `taken` was asked, so a caller still has to move the file
// without replacing and be ready to ask again.
std::filesystem::path recovered_name(const std::filesystem::path& chosen,
                                     const std::function<bool(const std::filesystem::path&)>& taken) {
  if (!taken(chosen)) return chosen;
  std::string stem = chosen.stem().string(), ext = chosen.extension().string();
  for (int n = 1;; ++n) {
    std::string label = n == 1 ? " (recovered)" : " (recovered " + std::to_string(n) + ")";
    std::filesystem::path candidate = chosen.parent_path() / (stem + label + ext);
    if (!taken(candidate)) return candidate;
  }
}

std::vector<std::filesystem::path> take_notes(const std::filesystem::path& folder) {
  std::error_code ec;
  std::vector<std::filesystem::path> notes;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > kNoteSuffix.size() && name.compare(name.size() - kNoteSuffix.size(), kNoteSuffix.size(), kNoteSuffix) == 0)
      notes.push_back(entry.path());
  }
  return notes;
}

TakeRecovery recover_interrupted_takes(const std::vector<std::filesystem::path>& notes) {
  TakeRecovery report;
  for (const auto& file : notes) {
    auto note = read_note(file);
    // Only a part of ours, beside the name it was meant for, is ever moved.
    if (!note || !is_our_part_name(note->part.filename().string()) || note->part.parent_path() != note->chosen.parent_path()) {
      forget_take(file);
      continue;
    }
    struct stat st;
    if (::lstat(note->part.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      forget_take(file);  // already in place (a clean end) or gone
      continue;
    }
    if (st.st_size == 0) {
      ::unlink(note->part.c_str());
      forget_take(file);
      continue;
    }
    // Starting at EEXIST lets the loop run. Another program may take the name between the choice
    // and the move, so each round picks a fresh one; after eight lost rounds EEXIST remains and is
    // reported as a failure.
    int failed = EEXIST;
    std::filesystem::path target;
    for (int attempt = 0; attempt < 8 && failed == EEXIST; ++attempt) {
      target = recovered_name(note->chosen, exists_at_all);
      failed = move_without_replacing(note->part, target);
    }
    if (failed != 0) {
      // The note stays, so the next start tries again.
      report.failures.push_back("cannot put the recording in place at " + target.string() + ": " + os_error_text(failed) +
                                "; it is in " + note->part.string());
      continue;
    }
    // The new name is flushed before the note goes. A crash between the two leaves a note whose
    // part is gone, which the next run simply drops.
    sync_folder(target.parent_path());
    forget_take(file);
    report.recovered.push_back({note->chosen, target, static_cast<std::uint64_t>(st.st_size)});
  }
  return report;
}

}  // namespace ov
