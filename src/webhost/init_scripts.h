#pragma once

namespace webhost {

struct InitScript {
  const char* name;
  const char* source;
};

// The scripts injected into every page at document start, in order; ends with {nullptr, nullptr}.
extern const InitScript kInitScripts[];

}  // namespace webhost
