// libcurl's process-wide set-up, done once for every HTTP request the program makes.
#pragma once

namespace ov::net {

// False when libcurl could not be set up; then no request can be made.
bool curl_ready();

}  // namespace ov::net
