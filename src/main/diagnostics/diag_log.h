// The diagnostics log folder: the structured event log "diagnostics.jsonl" (allow-listed
// events and fields with short, harmless values only), the shared line appender with its
// rotation, and the retention rule run at start-up.
#pragma once

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ov {

inline constexpr std::size_t kLogRotateBytes = 262144;
inline constexpr std::chrono::seconds kLogRetention{1209600};
inline constexpr std::size_t kDiagMaxFields = 12;
inline constexpr std::size_t kDiagMaxValueBytes = 64;
inline constexpr const char* kDiagFile = "diagnostics.jsonl";
inline constexpr const char* kProbeFile = "probe.log";

// The wall clock the log reads; tests pass their own.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;
};
WallClock& system_wall_clock();

// Whole Unix seconds of `t`; 0 before 1970.
std::int64_t unix_seconds(std::chrono::system_clock::time_point t);
// The same as decimal text, or "" before 1970.
std::string unix_seconds_text(std::chrono::system_clock::time_point t);

bool diag_event_allowed(std::string_view event);
bool diag_field_allowed(std::string_view field);
// Whether `value` may stand in the string field `field`. Free fields take a bare token
// (letters, digits, "_", ".", "-"), so no blank-separated words, device labels, paths, e-mail
// addresses or URLs; "host" takes a host name with an optional port, "origin" a scheme and host.
bool diag_text_allowed(std::string_view field, std::string_view value);

// The line for `event` with `fields` at `now` (compact JSON, keys sorted, no line feed), or the
// reason it is refused.
ov::Result<std::string> diag_line(std::string_view event, const nlohmann::json& fields,
                                       std::chrono::system_clock::time_point now);

// Appends `line` and a line feed to `folder`/`name`: the folder (0700) and the file (0600) are
// created with those modes; the file is first moved to `name`.1 when its size plus the line's
// length reaches the rotation threshold. A symbolic link in the file's place is refused.
ov::Status append_log_line(const std::filesystem::path& folder, std::string_view name, std::string_view line);

// Validates and appends one event to "diagnostics.jsonl" in `folder`.
ov::Status record_diag_event(const std::filesystem::path& folder, std::string_view event,
                                  const nlohmann::json& fields, WallClock& clock = system_wall_clock());

// Start-up tidying: removes the legacy "diagnostics.log", then each log file (and its ".1")
// last modified more than the retention before `now`. Errors are ignored.
void tidy_log_folder(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

}  // namespace ov
