// The update check: ask the feed for its manifest, and when it offers a newer version than
// this one, download the package, verify its signature (which also carries the version, so
// the unsigned manifest cannot offer an old package as new), unpack it into a release folder
// and record it as staged. A staged update is installed at the next launch.
#pragma once

#include "updates/extract.h"
#include "updates/fetch.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ov::update {

struct UpdateSettings {
  std::vector<std::string> endpoints;  // tried in order until one answers with a valid manifest
  std::string pubkey;                  // the configured public key (see signature.h)
  std::string current_version;
  std::filesystem::path folder;        // the updates folder
  std::string user_agent;
  std::string target = "linux";
  std::string arch = "x86_64";
  std::string bundle_type = "tar.gz";
  FetchLimits fetch;
  ExtractLimits extract;
  Progress progress;
  std::mutex* in_process = nullptr;  // checks sharing it wait for each other (see UpdateLock)
};

struct UpdateOutcome {
  enum class Kind { Staged, UpToDate, Failed };
  Kind kind = Kind::Failed;
  std::string text;  // the staged version, or the error
};

inline constexpr const char* kNoFeed = "No update feed is configured for this build.";
inline constexpr const char* kNoKey = "This build has no update signing key, so it cannot check for updates.";

UpdateOutcome check_and_stage_update(const UpdateSettings& settings);

// The version staged for the next launch, when it is newer than `current_version`.
std::optional<std::string> staged_version(const std::filesystem::path& folder, const std::string& current_version);

// The file that marks a folder as an installed copy of the program (an update package carries
// it too). A build folder or checkout has none, and is never replaced.
inline constexpr const char* kInstallMarker = ".orlavoce-installed";
inline constexpr const char* kProgramFile = "orlavoce";

struct InstallAtLaunch {
  std::string message;                   // one line for standard output; empty: nothing to say
  std::optional<std::filesystem::path> program;  // the newly installed program to start
};

// Installs a staged update newer than `current_version` over `program_folder` (the folder of
// the running program), when that folder is an installed copy and can be written by this
// user. The old folder is moved aside and removed only after the new one is in place.
InstallAtLaunch install_staged_update(const std::filesystem::path& folder, const std::string& current_version,
                                      const std::filesystem::path& program_folder);

}  // namespace ov::update
