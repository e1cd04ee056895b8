#pragma once

namespace webhost {

struct InitScript {
  const char* name;
  const char* source;
  bool all_frames;  // else the top frame only
};

// The scripts injected into every page at document start, in order; ends with {nullptr, nullptr, false}.
extern const InitScript kInitScripts[];

}  // namespace webhost
