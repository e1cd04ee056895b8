#include "api/api_base.h"

#include "build_config.h"

#include <glib.h>

#include <cstdlib>

namespace ov {

std::string api_base() {
  const char* env = std::getenv("KV_API_BASE");
  if (env && g_utf8_validate(env, -1, nullptr)) return env;
  return OV_BUILTIN_API_BASE;
}

}  // namespace ov
