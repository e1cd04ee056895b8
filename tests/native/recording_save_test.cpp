/*
 * Tests saving a recording to a file the user picks, both in one call and as a stream of chunks. A
 * scripted dialog supplies the path and a file layer injects faults, while the remaining calls hit
 * a real temporary folder whose contents are then checked. A stream runs begin, chunks, then end
 * or abort, and its state lives between calls in one slot. Both ways write to a temporary file and
 * rename it over the chosen name, so the tests look at which names remain in the folder as well as
 * at the returned error.
 */
#include "recording/recording_save_commands.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ovtest::TempFolder;
using ovtest::names_in;

// Answers each dialog from a queue (a path, a cancel or an error) and records what it was asked.
class FakeDialog : public ov::SaveDialog {
 public:
  // An error takes precedence over the path. With both left empty the reply is a cancel, which is
  // a successful result holding no path.
  struct Reply {
    std::optional<fs::path> path;
    std::string error;
  };
  std::deque<Reply> replies;
  std::vector<webhost::SaveChoice> asked;

  void choose_path(fs::path p) { replies.push_back({std::move(p), {}}); }
  void cancel() { replies.push_back({std::nullopt, {}}); }
  void go_away() { replies.push_back({std::nullopt, ov::kClosedChannel}); }

  // The question is recorded before the queue is checked. An empty queue throws, so a dialog that
  // a test did not expect makes that test fail instead of quietly acting like a cancel.
  ov::Result<std::optional<fs::path>> choose(const webhost::SaveChoice& choice) override {
    asked.push_back(choice);
    if (replies.empty()) throw std::logic_error("dialog shown without an answer queued");
    Reply r = replies.front();
    replies.pop_front();
    if (!r.error.empty()) return ov::fail(r.error);
    return r.path;
  }
};

// The system's calls, with faults on request: a full disk after some bytes, failing flush,
// close or rename.
class FaultyFiles : public ov::FileCalls {
 public:
  // Unset means no limit. The budget is shared by all writes made through this object, so it runs
  // down across chunks.
  std::optional<std::uint64_t> space;  // bytes that still fit; ENOSPC beyond
  int sync_error = 0;
  int close_error = 0;
  int rename_error = 0;
  int create_error = 0;

  int create_new(const fs::path& path) override {
    // Returns before the real call, so no file appears on disk when creation is made to fail.
    if (create_error) {
      errno = create_error;
      return -1;
    }
    return FileCalls::create_new(path);
  }
  ssize_t write(int fd, const unsigned char* data, std::size_t size) override {
    if (space) {
      if (*space == 0) {
        errno = ENOSPC;
        return -1;
      }
      // A write larger than the remaining space is shortened, not refused, as a filling disk does.
      // With 4 bytes left, a longer write stores 4 and reports 4; only the next call finds zero
      // and fails with ENOSPC. The caller therefore has to handle a short count and try again with
      // the rest.
      size = std::min<std::uint64_t>(size, *space);
      *space -= size;
    }
    return FileCalls::write(fd, data, size);
  }
  int sync(int fd) override {
    if (sync_error) {
      errno = sync_error;
      return -1;
    }
    return FileCalls::sync(fd);
  }
  int close(int fd) override {
    int rc = FileCalls::close(fd);  // the descriptor is released either way, as with a real EIO
    if (close_error) {
      errno = close_error;
      return -1;
    }
    return rc;
  }
  int rename(const fs::path& from, const fs::path& to) override {
    // The real rename is skipped, so the source file stays where it was and the caller must decide
    // whether to delete it or keep it.
    if (rename_error) {
      errno = rename_error;
      return -1;
    }
    return FileCalls::rename(from, to);
  }
};

std::vector<unsigned char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// One row holds the request headers and the name and extension expected from them. The name can be
// empty while the extension is still filled in.
struct HeaderCase {
  const char* label;
  std::map<std::string, std::string> headers;
  std::string name;
  std::string extension;
};

// The name comes from x-filename and the extension from its last dot, falling back to the content
// type and then to webm. A header with a disallowed byte is ignored as a whole, so the default
// name is used; a TAB passes that check and is dropped later, turning "a\tb.webm" into "ab.webm".
TEST(RecordingSaveNames, SuggestionFromTheRequestHeaders) {
  const std::vector<HeaderCase> cases = {
      {"no header", {}, "orlavoce-recording.webm", "webm"},
      {"no header, an MP4 body", {{"content-type", "video/mp4;codecs=avc1"}}, "orlavoce-recording.mp4", "mp4"},
      {"plain ASCII", {{"x-filename", "Intro-2026-03-09-14-05-33.mp4"}}, "Intro-2026-03-09-14-05-33.mp4", "mp4"},
      {"last dot counts", {{"x-filename", "take.final.mp4"}}, "take.final.mp4", "mp4"},
      {"no dot: the body's type", {{"x-filename", "take"}, {"content-type", "video/mp4"}}, "take", "mp4"},
      {"no dot, no type", {{"x-filename", "take"}}, "take", "webm"},
      {"TAB is visible enough", {{"x-filename", "a\tb.webm"}}, "ab.webm", "webm"},
      {"byte 0x7F: ignored", {{"x-filename", "take\x7f.mp4"}}, "orlavoce-recording.webm", "webm"},
      {"control byte: ignored", {{"x-filename", "take\x01.mp4"}, {"content-type", "video/mp4"}}, "orlavoce-recording.mp4", "mp4"},
      {"raw UTF-8: ignored", {{"x-filename", "T\xc3\xa9l\xc3\xa9.mp4"}}, "orlavoce-recording.webm", "webm"},
      {"empty header", {{"x-filename", ""}}, "", "webm"},
      {"percent-encoded UTF-8 is kept", {{"x-filename", "T%C3%A9l%C3%A9%20%E2%80%94%20take.mp4"}}, "T\xc3\xa9l\xc3\xa9 \xe2\x80\x94 take.mp4", "mp4"},
      {"percent-encoded, not UTF-8: as written", {{"x-filename", "a%FF.mp4"}}, "a%FF.mp4", "mp4"},
      {"a lone percent sign", {{"x-filename", "50%.webm"}}, "50%.webm", "webm"},
      {"separators cannot leave the folder", {{"x-filename", "..%2F..%2Fetc%2Fpasswd"}}, "-..-etc-passwd", "webm"},
      {"only dots", {{"x-filename", "..."}, {"content-type", "video/mp4"}}, "orlavoce-recording.mp4", "mp4"},
  };
  for (const auto& c : cases) {
    // Percent decoding comes before cleaning. "..%2F..%2Fetc%2Fpasswd" decodes to
    // "../../etc/passwd", its slashes turn into dashes and its leading dots go, which leaves
    // "-..-etc-passwd".
    ov::SuggestedName s = ov::suggested_from_headers(c.headers);
    EXPECT_EQ(s.name, c.name) << c.label;
    EXPECT_EQ(s.extension, c.extension) << c.label;
  }
}

TEST(RecordingSaveNames, SanitisedForTheFileSystem) {
  // Pairs of input and expected output. Forbidden punctuation becomes a dash, while invalid bytes
  // and direction overrides vanish. The literal after \xff is split in two because a hex escape
  // would otherwise swallow the following "b" as another digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Q&A Intro.mp4", "Q&A Intro.mp4"},
      {"Caf\xc3\xa9-\xe6\x97\xa5\xe6\x9c\xac.webm", "Caf\xc3\xa9-\xe6\x97\xa5\xe6\x9c\xac.webm"},
      {"a/b\\c:d*e?f\"g<h>i|j.mp4", "a-b-c-d-e-f-g-h-i-j.mp4"},
      {"take\xe2\x80\xaegpj.mp4", "takegpj.mp4"},  // a right-to-left override cannot disguise the type
      {"  .hidden.webm  ", "hidden.webm"},
      {"bad\xff" "byte.mp4", "badbyte.mp4"},
      {".mp4", "mp4"},
      {"   ", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ov::sanitise_file_name(in), out) << in;

  std::string long_name;
  for (int i = 0; i < 300; ++i) long_name += "\xc3\xa9";  // é, two bytes each
  // The input is 600 bytes of two-byte letters plus ".mp4". Within 255 bytes the extension leaves
  // 251 for the stem, an odd number, so a cut by bytes alone would split a letter; whole letters
  // stop at 250 or below.
  std::string cut = ov::sanitise_file_name(long_name + ".mp4");
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".mp4");
  EXPECT_EQ((cut.size() - 4) % 2, 0u) << "cut inside a character";
}

// Here the name arrives as plain text and not as a header, so raw UTF-8 is kept, where the header
// route would ignore it.
TEST(RecordingSaveNames, StreamNamesKeepNonAsciiAndTheirType) {
  ov::SuggestedName s = ov::suggested_from_filename("R\xc3\xa9sum\xc3\xa9-2026-03-09-14-05-33.mp4");
  EXPECT_EQ(s.name, "R\xc3\xa9sum\xc3\xa9-2026-03-09-14-05-33.mp4");
  EXPECT_EQ(s.extension, "mp4");
  EXPECT_EQ(ov::suggested_from_filename("take").extension, "webm");
  EXPECT_EQ(ov::suggested_from_filename("").name, "");
}

TEST(RecordingSaveNames, PathTextReplacesBytesThatAreNotUtf8) {
  // The single invalid byte becomes the three bytes of U+FFFD, and the valid two-byte letter after
  // it passes through unchanged.
  EXPECT_EQ(ov::path_text(fs::path("/tmp/a\xff" "b\xc3\xa9.mp4")), "/tmp/a\xef\xbf\xbd" "b\xc3\xa9.mp4");
}

TEST(RecordingSaveWhole, WritesTheChosenFileThroughATemporaryOne) {
  TempFolder dir;
  FakeDialog dialog;
  FaultyFiles files;
  dialog.choose_path(dir.path() / "take.mp4");
  auto body = bytes("video bytes");
  auto saved = ov::save_whole(dialog, files, "main", {"take.mp4", "mp4"}, body);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), std::optional<std::string>((dir.path() / "take.mp4").string()));
  EXPECT_EQ(dir.read("take.mp4"), "video bytes");
  // Exactly one name in the folder shows that the temporary file was renamed and not copied and
  // left behind.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"take.mp4"});
  ASSERT_EQ(dialog.asked.size(), 1u);
  EXPECT_EQ(dialog.asked[0].window, "main");
  EXPECT_EQ(dialog.asked[0].suggested_name, "take.mp4");
  EXPECT_EQ(dialog.asked[0].filter_name, "Video");
  EXPECT_EQ(dialog.asked[0].extensions, std::vector<std::string>{"mp4"});
}

// A cancel and a lost dialog must stay distinct: the first is a success without a path, the second
// an error carrying the dialog's own text. Neither may leave a file in the folder.
TEST(RecordingSaveWhole, CancelAndAVanishedDialog) {
  TempFolder dir;
  FakeDialog dialog;
  FaultyFiles files;
  auto body = bytes("x");
  dialog.cancel();
  auto cancelled = ov::save_whole(dialog, files, "main", {"t.webm", "webm"}, body);
  ASSERT_TRUE(cancelled.ok());
  EXPECT_FALSE(cancelled.value().has_value());
  dialog.go_away();
  auto gone = ov::save_whole(dialog, files, "main", {"t.webm", "webm"}, body);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "receiving on a closed channel");
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(RecordingSaveWhole, AnEmptyTakeIsAFailureAndAsksNothing) {
  // No reply is queued, so showing the dialog would throw. The emptiness check has to come before
  // the question.
  FakeDialog dialog;
  FaultyFiles files;
  auto saved = ov::save_whole(dialog, files, "main", {"t.webm", "webm"}, {});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "the recording is empty, so there is nothing to save");
  EXPECT_TRUE(dialog.asked.empty());
}

struct WholeFault {
  const char* label;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*arm)(FaultyFiles&);
  std::string error_start;
};

// Breaks one step at a time, with an older file already under the chosen name. Whichever step
// fails, the old content must survive and the temporary file must be gone, since the caller still
// holds the whole recording in memory and can try again.
TEST(RecordingSaveWhole, AFailedWriteFlushCloseOrRenameLeavesTheOldFileAndNoTemporary) {
  const std::vector<WholeFault> faults = {
      {"disk full", [](FaultyFiles& f) { f.space = 4; }, "cannot write "},
      {"flush", [](FaultyFiles& f) { f.sync_error = EIO; }, "cannot flush "},
      {"close", [](FaultyFiles& f) { f.close_error = EIO; }, "cannot close "},
      {"rename", [](FaultyFiles& f) { f.rename_error = EXDEV; }, "cannot replace "},
      {"create", [](FaultyFiles& f) { f.create_error = EACCES; }, "cannot create a file in "},
  };
  for (const auto& fault : faults) {
    // A new folder, dialog and file layer for each row keep one armed fault from leaking into the
    // next.
    TempFolder dir;
    dir.write("take.webm", "the take from yesterday");
    FakeDialog dialog;
    FaultyFiles files;
    fault.arm(files);
    dialog.choose_path(dir.path() / "take.webm");
    auto body = bytes("a new take that will not fit");
    auto saved = ov::save_whole(dialog, files, "main", {"take.webm", "webm"}, body);
    ASSERT_FALSE(saved.ok()) << fault.label;
    // rfind with position 0 matches only at the start of the text, so this is a prefix test.
    EXPECT_EQ(saved.error().rfind(fault.error_start, 0), 0u) << fault.label << ": " << saved.error();
    EXPECT_EQ(dir.read("take.webm"), "the take from yesterday") << fault.label;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"take.webm"}) << fault.label;
  }
  // The system's words reach the page.
  TempFolder dir;
  FakeDialog dialog;
  FaultyFiles files;
  // No space at all makes the very first write fail. The message names the path the user chose,
  // not the temporary one.
  files.space = 0;
  dialog.choose_path(dir.path() / "t.webm");
  auto body = bytes("x");
  auto saved = ov::save_whole(dialog, files, "main", {"t.webm", "webm"}, body);
  EXPECT_EQ(saved.error(), "cannot write " + (dir.path() / "t.webm").string() + ": No space left on device");
}

// Googletest builds a new fixture for each test, so the slot starts empty and the files start
// without faults.
class StreamSave : public ::testing::Test {
 protected:
  TempFolder dir;
  FakeDialog dialog;
  FaultyFiles files;
  ov::StreamSlot slot;

  // Uses one name both as the dialog's answer and as the suggestion. A test that needs a cancel or
  // another folder calls stream_begin itself.
  ov::Result<std::optional<std::string>> begin(const std::string& name) {
    dialog.choose_path(dir.path() / name);
    return ov::stream_begin(slot, dialog, files, "main", ov::suggested_from_filename(name));
  }
  ov::Status chunk(const std::string& s) {
    auto b = bytes(s);
    return ov::stream_chunk(slot, files, b);
  }
};

TEST_F(StreamSave, ChunksReachTheChosenFileOnlyAtTheEnd) {
  dir.write("take.mp4", "an older take the user chose to replace");
  auto begun = begin("take.mp4");
  ASSERT_TRUE(begun.ok()) << begun.error();
  EXPECT_EQ(begun.value(), std::optional<std::string>((dir.path() / "take.mp4").string()));
  ASSERT_TRUE(chunk("one ").ok());
  ASSERT_TRUE(chunk("two").ok());
  EXPECT_EQ(dir.read("take.mp4"), "an older take the user chose to replace") << "replaced before the take is complete";
  auto ended = ov::stream_end(slot, files);
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_EQ(ended.value(), std::optional<std::string>((dir.path() / "take.mp4").string()));
  EXPECT_EQ(dir.read("take.mp4"), "one two");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"take.mp4"});
  // The first end emptied the slot. Ending again is a success with no path, which lets a caller
  // tell it from a save.
  auto again = ov::stream_end(slot, files);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again.value().has_value());
}

TEST_F(StreamSave, AbortRemovesOnlyTheTemporaryFile) {
  dir.write("take.mp4", "keep me");
  ASSERT_TRUE(begin("take.mp4").ok());
  ASSERT_TRUE(chunk("partial").ok());
  // The two names are the untouched chosen file and the temporary one holding the chunk.
  EXPECT_EQ(names_in(dir.path()).size(), 2u);
  ASSERT_TRUE(ov::stream_abort(slot, files).ok());
  EXPECT_EQ(dir.read("take.mp4"), "keep me");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"take.mp4"});
  EXPECT_TRUE(ov::stream_abort(slot, files).ok()) << "abort with nothing in progress";
  // After an abort the slot is empty, so a chunk that arrives late is refused rather than written
  // somewhere.
  EXPECT_EQ(chunk("late").error(), "no streaming save in progress");
}

TEST_F(StreamSave, AFailedStartTouchesNothing) {
  dir.write("take.mp4", "keep me");
  files.create_error = EACCES;
  auto begun = begin("take.mp4");
  ASSERT_FALSE(begun.ok());
  // Creation fails in the folder, so the error names the folder and not the chosen file.
  EXPECT_EQ(begun.error(), "cannot create a file in " + dir.path().string() + ": Permission denied");
  ASSERT_TRUE(ov::stream_abort(slot, files).ok());
  EXPECT_EQ(dir.read("take.mp4"), "keep me");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"take.mp4"});
}

TEST_F(StreamSave, ChunkBeforeBeginAndCancelledBeginLeaveTheStreamAlone) {
  EXPECT_EQ(chunk("x").error(), "no streaming save in progress");
  ASSERT_TRUE(begin("a.webm").ok());
  ASSERT_TRUE(chunk("first ").ok());
  // The dialog is answered while a.webm is still open. A cancel must leave that stream in the
  // slot, so the next chunk continues it and the file reads "first second".
  dialog.cancel();
  auto cancelled = ov::stream_begin(slot, dialog, files, "main", {"b.webm", "webm"});
  ASSERT_TRUE(cancelled.ok());
  EXPECT_FALSE(cancelled.value().has_value());
  ASSERT_TRUE(chunk("second").ok());
  ASSERT_TRUE(ov::stream_end(slot, files).ok());
  EXPECT_EQ(dir.read("a.webm"), "first second");
}

// Starting a second stream does not discard the first: its bytes end up under its own chosen name,
// and later chunks go only to the new file.
TEST_F(StreamSave, ASecondBeginKeepsTheFirstFileWithItsBytes) {
  ASSERT_TRUE(begin("a.webm").ok());
  ASSERT_TRUE(chunk("first take").ok());
  ASSERT_TRUE(begin("b.webm").ok());
  ASSERT_TRUE(chunk("second take").ok());
  ASSERT_TRUE(ov::stream_end(slot, files).ok());
  EXPECT_EQ(dir.read("a.webm"), "first take");
  EXPECT_EQ(dir.read("b.webm"), "second take");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.webm", "b.webm"}));
}

TEST_F(StreamSave, AFullDiskFailsTheChunkAndTheEndKeepsWhatWasWritten) {
  ASSERT_TRUE(begin("take.webm").ok());
  // "fits" uses 4 of the 6 bytes. The next chunk stores "do" and then fails, and the end still
  // succeeds and publishes "fitsdo", because a partial recording is worth more than none.
  files.space = 6;
  ASSERT_TRUE(chunk("fits").ok());
  auto full = chunk("does not fit");
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), "cannot write " + (dir.path() / "take.webm").string() + ": No space left on device");
  auto ended = ov::stream_end(slot, files);
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_EQ(dir.read("take.webm"), "fitsdo");
}

TEST_F(StreamSave, AnEmptyTakeIsAFailureAndLeavesTheChosenFileAlone) {
  dir.write("take.webm", "keep me");
  ASSERT_TRUE(begin("take.webm").ok());
  // With no bytes received, a rename would replace the old file with an empty one, so the end
  // fails and removes the temporary file instead.
  auto ended = ov::stream_end(slot, files);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error(), "no video data arrived, so no file was saved");
  EXPECT_EQ(dir.read("take.webm"), "keep me");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"take.webm"});
}

TEST_F(StreamSave, FlushAndCloseFailuresAtTheEndAreReported) {
  // Round 0 fails the flush and round 1 the close. Unlike a whole save, a stream has no other copy
  // of the bytes, so the rename still happens and the error only warns that the file may be
  // incomplete.
  for (int which = 0; which < 2; ++which) {
    TempFolder here;
    dialog.choose_path(here.path() / "take.webm");
    ASSERT_TRUE(ov::stream_begin(slot, dialog, files, "main", {"take.webm", "webm"}).ok());
    ASSERT_TRUE(chunk("bytes").ok());
    files.sync_error = which == 0 ? EIO : 0;
    files.close_error = which == 1 ? EIO : 0;
    auto ended = ov::stream_end(slot, files);
    ASSERT_FALSE(ended.ok()) << which;
    std::string verb = which == 0 ? "cannot flush " : "cannot close ";
    EXPECT_EQ(ended.error(), verb + (here.path() / "take.webm").string() +
                                 ": Input/output error (the recording may be incomplete)");
    // What reached the disk is still under the chosen name.
    EXPECT_EQ(here.read("take.webm"), "bytes");
    // Clears the faults so that the next round's begin runs normally.
    files.sync_error = files.close_error = 0;
  }
}

TEST_F(StreamSave, ARenameFailureSaysWhereTheBytesAre) {
  ASSERT_TRUE(begin("take.webm").ok());
  ASSERT_TRUE(chunk("bytes").ok());
  files.rename_error = EXDEV;
  auto ended = ov::stream_end(slot, files);
  ASSERT_FALSE(ended.ok());
  // The chosen name could not be taken, so the error must give the temporary file's path; without
  // it the user could not find the recording.
  EXPECT_NE(ended.error().find("what was recorded is in " + dir.path().string() + "/.orlavoce-"), std::string::npos)
      << ended.error();
  EXPECT_EQ(names_in(dir.path()).size(), 1u) << "the only copy is kept";
}

// An exception thrown while the slot is held poisons it for good. A begin afterwards gets its path
// from the dialog, yet must leave no file behind, and chunk, end and abort all report the same
// error.
TEST_F(StreamSave, ABrokenSlotClosesAndRemovesTheNewFile) {
  try {
    (void)slot.with([](auto&) { throw std::runtime_error("boom"); });
  } catch (const std::runtime_error&) {
  }
  auto begun = begin("take.webm");
  ASSERT_FALSE(begun.ok());
  EXPECT_EQ(begun.error(), "poisoned lock: another task failed inside");
  EXPECT_TRUE(names_in(dir.path()).empty());
  EXPECT_EQ(chunk("x").error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(ov::stream_end(slot, files).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(ov::stream_abort(slot, files).error(), "poisoned lock: another task failed inside");
}

TEST_F(StreamSave, AStreamOpenAtExitKeepsItsBytesUnderTheChosenName) {
  ASSERT_TRUE(begin("take.webm").ok());
  ASSERT_TRUE(chunk("so far").ok());
  // Does the work of an end without a caller waiting for the result. The slot is empty afterwards,
  // so the later end finds nothing to save.
  ov::finish_open_stream(slot, files);
  EXPECT_EQ(dir.read("take.webm"), "so far");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"take.webm"});
  auto ended = ov::stream_end(slot, files);
  ASSERT_TRUE(ended.ok());
  EXPECT_FALSE(ended.value().has_value());
}

}  // namespace
