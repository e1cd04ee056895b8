// Inside the client module: one exchange on a given libcurl handle.
#pragma once

#include "net/transfer.h"

#include <curl/curl.h>

namespace ov::net::detail {

// Sets the request's options on `h` (after whatever the caller set, such as a share) and runs
// it. The caller resets or cleans up the handle afterwards.
Exchange perform_on(CURL* h, const Request& request);

}  // namespace ov::net::detail
