/*
 * Initialises libcurl on the first call and gives each later caller, on whatever thread, that same
 * outcome.
 */
#include "net/curl_global.h"

#include <curl/curl.h>

#include <mutex>

namespace ov::net {

bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

}  // namespace ov::net
