// A resources folder whose camera runtime ("lensgate/node") is a shell script of the test's
// choosing, for the built-in camera-service launcher; and one that runs the camera-service
// double as the built-in service.
#pragma once

#include "cameras/service/builtin_service.h"
#include "eventually.h"
#include "temp_folder.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace ovtest {

inline std::string source_root() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/tests/native/"));
}

inline std::string node_binary() {
  const char* node = std::getenv("NODE");
  return node && *node ? node : "node";
}

class CameraRuntime {
 public:
  // `script` is the body of a /bin/sh script run as the runtime, with $1 the launcher's path and
  // $2 the service's data folder; $WORK is a folder the script may write to.
  explicit CameraRuntime(const std::string& script) {
    std::filesystem::create_directories(folder_.path() / "resources" / "lensgate");
    std::filesystem::create_directories(folder_.path() / "data");
    std::filesystem::create_directories(folder_.path() / "work");
    write_runtime(script);
    folder_.write("resources/lensgate/launcher.mjs", "// stand-in\n");
  }

  void write_runtime(const std::string& script) {
    std::filesystem::path node = folder_.path() / "resources" / "lensgate" / "node";
    folder_.write("resources/lensgate/node", "#!/bin/sh\nWORK='" + work().string() + "'\n" + script);
    chmod(node.c_str(), 0755);
  }

  // A runtime that starts the camera-service double as the built-in service.
  static CameraRuntime double_service(const std::string& extra_args = "") {
    return CameraRuntime("exec '" + node_binary() + "' '" + source_root() +
                         "/tests/doubles/camera-service/cli.js' --readiness --watch-stdin --info-file \"$WORK/info.json\" " +
                         extra_args + " \"$2\"\n");
  }

  ov::cameras::LaunchEnv env(std::chrono::milliseconds ready = std::chrono::milliseconds(15000),
                              std::chrono::milliseconds grace = std::chrono::milliseconds(5000)) const {
    ov::cameras::LaunchEnv e;
    auto root = folder_.path();
    e.resources_dir = [root]() -> ov::Result<std::filesystem::path> { return root / "resources"; };
    e.data_dir = [root]() -> ov::Result<std::filesystem::path> { return root / "data"; };
    e.ready_timeout = ready;
    e.stop_grace = grace;
    return e;
  }

  std::filesystem::path root() const { return folder_.path(); }
  std::filesystem::path work() const { return folder_.path() / "work"; }
  std::string read_work(const std::string& name) const { return TempFolder::read_at(work() / name); }
  bool has_work(const std::string& name) const { return std::filesystem::exists(work() / name); }

  // Waits until the script has written the file.
  bool wait_for_work(const std::string& name) const {
    return eventually([&] { return has_work(name) && !read_work(name).empty(); });
  }

 private:
  TempFolder folder_;
};

// Whether a process with this id still exists (and is not a zombie).
inline bool process_alive(pid_t pid) {
  std::string stat = TempFolder::read_at("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return false;
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

inline bool wait_gone(pid_t pid) {
  return eventually([pid] { return !process_alive(pid); });
}

}  // namespace ovtest
