/*
 * Checks that a recording cut off by a crash can be found and put in place at the next start.
 * Beginning a stream writes a note that links the chosen name to a hidden part file; ending or
 * aborting the stream removes the note. Recovery reads the notes that remain, moves each usable
 * part to its chosen name or to a free name beside it, and drops the note. The tests cover the
 * naming rules first, then recovery from hand-made notes, and last the real stream calls.
 */
#include "recording/take_journal.h"

#include "recording/recording_save_commands.h"
#include "recording/take_recovery.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ovtest::TempFolder;
using ovtest::names_in;

// Stands in for the save dialog and returns the preset path at once, so a stream can begin without
// a user. Set answer before stream_begin.
class OneAnswerDialog : public ov::SaveDialog {
 public:
  fs::path answer;
  ov::Result<std::optional<fs::path>> choose(const webhost::SaveChoice&) override {
    return std::optional<fs::path>(answer);
  }
};

// The first fallback adds "(recovered)" and later ones count from 2. Whether a name is taken is
// asked through the callback, so nothing under /v has to exist on disk.
TEST(TakeJournal, RecoveredNamesLeaveEveryExistingFileAlone) {
  struct Case {
    const char* what;
    std::set<std::string> taken;
    const char* expected;
  } cases[] = {
      {"the chosen name is free", {}, "/v/take.webm"},
      {"the chosen name is taken", {"/v/take.webm"}, "/v/take (recovered).webm"},
      {"so is the first recovered name", {"/v/take.webm", "/v/take (recovered).webm"}, "/v/take (recovered 2).webm"},
  };
  for (const auto& c : cases) {
    auto got = ov::recovered_name("/v/take.webm", [&](const fs::path& p) { return c.taken.count(p.string()) > 0; });
    EXPECT_EQ(got, fs::path(c.expected)) << c.what;
  }
  // With no extension to stay in front of, the suffix goes at the very end.
  auto plain = ov::recovered_name("/v/take", [](const fs::path& p) { return p == "/v/take"; });
  EXPECT_EQ(plain, fs::path("/v/take (recovered)"));
}

// The name must be ".orlavoce-", eight lower-case hex digits and ".part", with nothing before or
// after. Each rejected name breaks one piece of that: seven digits, upper case, an extra letter,
// no leading dot, or a "g". Recovery moves or drops files on the strength of this check, so
// loosening it puts other people's files at risk.
TEST(TakeJournal, OnlyOurPartNamesCount) {
  EXPECT_TRUE(ov::is_our_part_name(".orlavoce-0a1b2c3d.part"));
  for (const char* other : {"take.webm", ".orlavoce-0a1b2c3.part", ".orlavoce-0A1B2C3D.part", ".orlavoce-0a1b2c3d.partx",
                            "orlavoce-0a1b2c3d.part", ".orlavoce-0a1b2c3g.part"})
    EXPECT_FALSE(ov::is_our_part_name(other)) << other;
}

// A take that was streaming when the program died: its note and its hidden part are what the
// disk holds. The next start puts it where the user asked for it, or beside it.
TEST(TakeJournal, AnInterruptedTakeIsPutUnderItsChosenNameOrBesideIt) {
  struct Case {
    const char* what;
    bool chosen_taken;
    const char* saved_as;
  } cases[] = {
      {"chosen name free", false, "Résumé take.webm"},
      {"chosen name taken", true, "Résumé take (recovered).webm"},
  };
  for (const auto& c : cases) {
    // Recordings and notes live in separate folders, as the notes folder is passed in on its own.
    TempFolder videos, state;
    fs::path chosen = videos.path() / "Résumé take.webm";
    if (c.chosen_taken) videos.write("Résumé take.webm", "an older take");
    fs::path part = videos.path() / ".orlavoce-0a1b2c3d.part";
    videos.write(part.filename().string(), "the recorded bytes");
    auto note = ov::journal_take(state.path() / "notes", chosen, part);
    ASSERT_TRUE(note) << note.error();

    ov::TakeRecovery report = ov::recover_interrupted_takes(ov::take_notes(state.path() / "notes"));
    ASSERT_EQ(report.recovered.size(), 1u) << c.what;
    EXPECT_TRUE(report.failures.empty()) << c.what;
    EXPECT_EQ(report.recovered[0].saved_as, videos.path() / c.saved_as) << c.what;
    // "the recorded bytes" is 18 characters long, so the report has to give the size of the whole
    // part.
    EXPECT_EQ(report.recovered[0].bytes, 18u) << c.what;
    EXPECT_EQ(videos.read(c.saved_as), "the recorded bytes") << c.what;
    if (c.chosen_taken) {
      EXPECT_EQ(videos.read("Résumé take.webm"), "an older take") << c.what;
    }
    EXPECT_FALSE(fs::exists(part)) << c.what;
    EXPECT_TRUE(names_in(state.path() / "notes").empty()) << c.what << ": the note is gone once the take is in place";
    std::string told = ov::recovered_take_text(report.recovered[0]);
    EXPECT_NE(told.find((videos.path() / c.saved_as).string()), std::string::npos) << told;
  }
}

// journal_take accepts all four notes without judging them; the checks happen in recovery. None of
// these counts as a failure, since there is nothing to save, but the notes must still go or they
// would be met again at each start.
TEST(TakeJournal, NotesThatPointAtNothingOfOursAreDropped) {
  TempFolder videos, state;
  fs::path notes = state.path() / "notes";
  videos.write(".orlavoce-00000000.part", "");           // empty: nothing to recover
  videos.write("someone else's.part", "not ours");        // not a name this program makes
  ASSERT_TRUE(ov::journal_take(notes, videos.path() / "a.webm", videos.path() / ".orlavoce-00000000.part"));
  ASSERT_TRUE(ov::journal_take(notes, videos.path() / "b.webm", videos.path() / "someone else's.part"));
  ASSERT_TRUE(ov::journal_take(notes, videos.path() / "c.webm", videos.path() / ".orlavoce-11111111.part"));  // gone
  ASSERT_TRUE(ov::journal_take(notes, videos.path() / "d.webm", state.path() / ".orlavoce-22222222.part"));   // elsewhere
  // This part has a valid name and real content, so its folder, which differs from that of the
  // chosen file, is the only reason to leave it alone.
  state.write(".orlavoce-22222222.part", "bytes in another folder");
  ov::TakeRecovery report = ov::recover_interrupted_takes(ov::take_notes(notes));
  EXPECT_TRUE(report.recovered.empty());
  EXPECT_TRUE(report.failures.empty());
  EXPECT_TRUE(names_in(notes).empty());
  EXPECT_EQ(names_in(videos.path()), std::vector<std::string>{"someone else's.part"});
  EXPECT_TRUE(state.has(".orlavoce-22222222.part"));
}

// The note is on disk from the moment the stream begins until its part is in place.
TEST(TakeJournal, AStreamKeepsItsNoteExactlyWhileItsPartIsHidden) {
  TempFolder videos, state;
  fs::path notes = state.path() / "notes";
  OneAnswerDialog dialog;
  dialog.answer = videos.path() / "take.webm";
  ov::FileCalls files;
  // One slot serves all three streams, so both stream_end and stream_abort have to leave it ready
  // for another stream_begin.
  ov::StreamSlot slot;
  std::vector<unsigned char> chunk{'a', 'b'};

  ASSERT_TRUE(ov::stream_begin(slot, dialog, files, "main", ov::suggested_from_filename("take.webm"), notes));
  EXPECT_EQ(names_in(notes).size(), 1u) << "before the first chunk";
  ASSERT_TRUE(ov::stream_chunk(slot, files, chunk));
  ASSERT_TRUE(ov::stream_end(slot, files));
  EXPECT_TRUE(names_in(notes).empty());

  ASSERT_TRUE(ov::stream_begin(slot, dialog, files, "main", ov::suggested_from_filename("take.webm"), notes));
  ASSERT_TRUE(ov::stream_abort(slot, files));
  EXPECT_TRUE(names_in(notes).empty());

  // Cut off mid-take: the note and the hidden part stay, and recovery finds them.
  ASSERT_TRUE(ov::stream_begin(slot, dialog, files, "main", ov::suggested_from_filename("take.webm"), notes));
  ASSERT_TRUE(ov::stream_chunk(slot, files, chunk));
  // The slot is never ended or aborted, which leaves the disk as a crash would.
  ov::TakeRecovery report = ov::recover_interrupted_takes(ov::take_notes(notes));
  ASSERT_EQ(report.recovered.size(), 1u);
  // The first stream already saved take.webm, so this take has to go beside it.
  EXPECT_EQ(report.recovered[0].saved_as, videos.path() / "take (recovered).webm");
  EXPECT_EQ(videos.read("take (recovered).webm"), "ab");
}

}  // namespace
