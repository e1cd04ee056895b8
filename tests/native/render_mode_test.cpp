/*
 * Checks the two decisions behind GPU rendering: whether a device folder shows a usable GPU, and
 * whether compositing stays on given that answer and an optional text setting. The device folder
 * is a parameter, so empty files in a temporary folder stand for devices.
 */
#include "webhost/render_mode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

using webhost::gpu_device_present;
using webhost::use_gpu_compositing;

TEST(RenderMode, AGpuIsARenderNodeOrTheNvidiaDevice) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool present;
  };
  const Case cases[] = {
      {"no dri folder", {}, false},
      {"a display card only (no render node)", {"dri/card0"}, false},
      {"a render node", {"dri/card0", "dri/renderD128"}, true},
      {"the NVIDIA driver's device", {"nvidia0"}, true},
  };
  for (const auto& c : cases) {
    ovtest::TempFolder dev;
    for (const auto& f : c.files) {
      std::filesystem::create_directories((dev.path() / f).parent_path());
      dev.write(f, "");
    }
    EXPECT_EQ(gpu_device_present(dev.path()), c.present) << c.name;
  }
}

// Of the settings tried, "1" alone turns compositing off; null and "0" leave it on when a GPU is
// present.
TEST(RenderMode, SoftwareGlAskedForTurnsCompositingOff) {
  EXPECT_TRUE(use_gpu_compositing(true, nullptr));
  EXPECT_TRUE(use_gpu_compositing(true, "0"));
  EXPECT_TRUE(use_gpu_compositing(true, ""));
  EXPECT_FALSE(use_gpu_compositing(true, "1"));
  EXPECT_FALSE(use_gpu_compositing(false, nullptr));
}

}  // namespace
