/*
 * Decides on GPU use from the device files present and one environment value that the caller
 * passes in.
 */
#include "render_mode.h"

#include <cstring>
#include <system_error>

namespace webhost {

bool gpu_device_present(const std::filesystem::path& dev) {
  std::error_code ec;
  if (std::filesystem::exists(dev / "nvidia0", ec)) return true;
  // A missing or unreadable directory sets ec and ends the loop, so it counts as no device and
  // throws nothing.
  for (std::filesystem::directory_iterator it(dev / "dri", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

bool use_gpu_compositing(bool gpu_present, const char* libgl_always_software) {
  // Null, empty and "0" do not ask for software; "1" does, and so does other text such as "false".
  bool software_asked = libgl_always_software && *libgl_always_software && std::strcmp(libgl_always_software, "0") != 0;
  return gpu_present && !software_asked;
}

}  // namespace webhost
