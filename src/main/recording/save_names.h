// Names for the files recordings are saved to: what the save dialog suggests, made safe to
// create, the extension of its filter, and paths shown back to the page as text.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace ov {

inline constexpr const char* kDefaultRecordingStem = "orlavoce-recording";

// What the dialog suggests, and the extension of its one filter.
struct SuggestedName {
  std::string name;
  std::string extension;
};

// A name made safe to create in any common file system: no path separators, control or
// reserved characters, no leading dots, at most 255 bytes (the extension kept). Non-ASCII
// letters stay.
std::string sanitise_file_name(std::string_view name);
// The extension the dialog's filter lists: after the name's last ".", else from the MIME type
// (mp4, webm, ogg, ...), else "webm".
std::string filter_extension(std::string_view name, std::string_view mime);
// save_recording's suggestion from its request headers: "x-filename" (percent-encoded UTF-8
// or plain visible ASCII; anything else is ignored) and "content-type".
SuggestedName suggested_from_headers(const std::map<std::string, std::string>& headers);
// save_stream_begin's suggestion from its `filename`.
SuggestedName suggested_from_filename(std::string_view filename);
// A path as text for the page; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace ov
