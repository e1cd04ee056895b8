// Whether web views should composite on the GPU. Where the machine has no GPU device, every
// composited frame is drawn by the CPU through a software GL (llvmpipe), and a page that moves
// keeps several cores busy; painting without compositing costs a small part of that.
#pragma once

#include <filesystem>

namespace webhost {

/** True when `dev` holds a GPU render node (/dev/dri/renderD*) or the NVIDIA driver's device. */
bool gpu_device_present(const std::filesystem::path& dev = "/dev");

/**
 * Compositing on the GPU when one is present and the user has not asked for software GL
 * (LIBGL_ALWAYS_SOFTWARE). `libgl_always_software` is that variable's value, or null.
 */
bool use_gpu_compositing(bool gpu_present, const char* libgl_always_software);

}  // namespace webhost
