// At start: takes that a crash, a kill or a power cut left in hidden part files are put under
// the names their users chose, each user is told where the take is, and the diagnostics log
// records that it happened.
#pragma once

#include "recording/take_journal.h"

#include <string>

namespace webhost {
class App;
}

namespace ov {

inline constexpr const char* kTakeRecoveredTitle = "Recording recovered";
inline constexpr const char* kTakeNotRecoveredTitle = "A recording could not be put in place";

// What the user is told about one recovered take.
std::string recovered_take_text(const RecoveredTake& take);

// Finds the notes now (before any new take can start) and puts their takes in place on the
// blocking pool; the notices and log lines follow on the main loop.
void recover_takes_at_start(webhost::App& app, const std::filesystem::path& folder);

}  // namespace ov
