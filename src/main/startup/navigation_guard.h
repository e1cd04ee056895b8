// Keeps both windows on the program's own pages.
#pragma once

#include <string>

namespace ov {

// True only for the embedded pages (asset scheme, host "localhost", the path of one of the
// pages) and about:blank / about:srcdoc.
bool is_app_url(const std::string& url);
// The check consulted for every navigation of every frame; the web view is not looked at.
bool allow_navigation(const std::string& url);
// What a window's top frame may show: the embedded pages only. The blank documents are for
// the frames the pages make inside themselves.
bool allow_top_frame(const std::string& url);

}  // namespace ov
