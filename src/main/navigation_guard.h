// Keeps both windows on the program's own pages.
#pragma once

#include <string>

namespace ov {

// True only for the embedded pages (asset scheme, host "localhost", the path of one of the
// pages) and about:blank / about:srcdoc.
bool is_app_url(const std::string& url);
// The check consulted for every navigation of every frame; the web view is not looked at.
bool allow_navigation(const std::string& url);

}  // namespace ov
