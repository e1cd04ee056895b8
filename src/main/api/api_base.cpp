/*
 * Chooses the API origin from the environment or build configuration; an empty variable still
 * counts.
 */
#include "api/api_base.h"

#include "build_config.h"
#include "common/text.h"

#include <cstdlib>

namespace ov {

std::string api_base() {
  const char* env = std::getenv("KV_API_BASE");
  if (env && text::is_utf8(env)) return env;
  return OV_BUILTIN_API_BASE;
}

}  // namespace ov
