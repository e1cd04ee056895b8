// A durable note of each take being streamed to a file: the hidden part file its bytes go to
// and the name the user chose. It is on disk before the first byte is streamed and gone once
// the part is in place, so a take cut off by a crash, a kill or a power cut is found at the
// next start and put where the user asked for it (or beside it, when that name is taken).
#pragma once

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ov {

inline constexpr const char* kTakeJournalFolder = "takes-in-progress";

// Writes the note into `folder` (created private when missing), flushed to stable storage
// with its folder; answers the note's path.
ov::Result<std::filesystem::path> journal_take(const std::filesystem::path& folder,
                                                    const std::filesystem::path& chosen,
                                                    const std::filesystem::path& part);
// Removes a note; a missing one is fine.
void forget_take(const std::filesystem::path& note);

// Where a recovered take goes: the chosen name while it is free, else "stem (recovered).ext",
// then "stem (recovered 2).ext" and so on.
std::filesystem::path recovered_name(const std::filesystem::path& chosen,
                                     const std::function<bool(const std::filesystem::path&)>& taken);

// Whether `name` is a part file this program makes: ".orlavoce-" + 8 hex digits + ".part".
bool is_our_part_name(const std::string& name);

struct RecoveredTake {
  std::filesystem::path chosen;    // the name the user chose
  std::filesystem::path saved_as;  // where the take is now
  std::uint64_t bytes = 0;
};

struct TakeRecovery {
  std::vector<RecoveredTake> recovered;
  std::vector<std::string> failures;  // a part that stays where it is, and why
};

// The notes in `folder` now (taken before any new take can start, so only older ones count).
std::vector<std::filesystem::path> take_notes(const std::filesystem::path& folder);
// Puts every take these notes point at in place and removes the notes. A note whose part is
// gone, empty or not ours is dropped (an empty part with it).
TakeRecovery recover_interrupted_takes(const std::vector<std::filesystem::path>& notes);

}  // namespace ov
