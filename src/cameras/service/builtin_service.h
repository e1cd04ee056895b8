// The built-in camera service: a child process started from the program's resources, which
// prints one readiness line (its address and per-launch token) and stops when its standard
// input closes. The program keeps the child and that line, reuses the child while it lives and
// stops it at exit. The service runs in a process group of its own, and the group is what is
// stopped, so nothing it started outlives it.
#pragma once

#include "common/result.h"

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ov::cameras {

// What the pages hold in place of the built-in service's real token.
inline constexpr const char* kPlaceholderToken = "mckgmjtk-zosidpx-nzpzvol";

inline constexpr std::size_t kReadinessLineMax = 8192;

struct CameraServiceProcess;  // the running child, its input pipe and its readiness record

// Managed state: at most one running service, behind one lock that a launch holds through its
// whole wait for readiness. Destroying it stops the service.
class BuiltinCameraService {
 public:
  BuiltinCameraService();
  ~BuiltinCameraService();
  BuiltinCameraService(const BuiltinCameraService&) = delete;
  BuiltinCameraService& operator=(const BuiltinCameraService&) = delete;

  std::mutex mutex;
  std::unique_ptr<CameraServiceProcess> process;  // guarded by mutex
};

// Where a launch finds what it needs; each lookup may fail with the text to answer.
struct LaunchEnv {
  std::function<ov::Result<std::filesystem::path>()> resources_dir;
  std::function<ov::Result<std::filesystem::path>()> data_dir;
  std::chrono::milliseconds ready_timeout{15000};
  std::chrono::milliseconds stop_grace{5000};
  std::chrono::milliseconds stop_poll{50};
};

// Environment variables the service never inherits from the program.
const std::vector<std::string>& removed_environment();

// Starts the service, or answers the readiness record of the one still running.
ov::Result<nlohmann::json> launch_builtin_service(BuiltinCameraService& state, const LaunchEnv& env);

// Closes the service's input, waits up to the grace time for it to exit, then kills its group.
void stop_builtin_service(BuiltinCameraService& state, const LaunchEnv& env);

// The readiness record of the running service, for requests that carry the placeholder token.
// Fails when no service runs (or it has exited).
ov::Result<nlohmann::json> running_readiness(BuiltinCameraService& state);

// The process id of the running service, for tests.
std::optional<pid_t> running_pid(BuiltinCameraService& state);

// The readiness reader, one per launch: reads `fd` to its end, line by line, handing every
// accepted record to `accept`. Lines that are too long, not UTF-8, not JSON, or not an object
// with text "token" and "address" are skipped; reading goes on so the pipe never fills. When
// `stop_fd` is given, reading also ends as soon as that becomes readable (or is closed).
void read_readiness_lines(int fd, const std::function<void(nlohmann::json)>& accept, int stop_fd = -1);

// Whether one line (without its line ending) is a readiness record.
std::optional<nlohmann::json> parse_readiness_line(std::string_view line);

// The program's own resources folder: "resources" beside the executable.
ov::Result<std::filesystem::path> program_resources_dir();

}  // namespace ov::cameras
