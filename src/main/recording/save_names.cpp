/*
 * Turns names supplied by the page into names fit to suggest in a save dialog, and paths into
 * valid text. A header value is percent-decoded, then sanitised, then replaced by a default if
 * nothing is left; a plain file name skips the decoding. The filter's extension is worked out
 * last, from the final name, so that the two agree.
 */
#include "recording/save_names.h"

#include "common/text.h"

#include <optional>

namespace ov {

namespace {

constexpr std::size_t kNameMax = 255;     // bytes of one file name on Linux file systems
constexpr std::size_t kExtensionMax = 16;  // a longer "extension" is part of the name

bool reserved_in_names(char32_t cp) {
  switch (cp) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

// Control characters and the invisible marks that can make a name read as something else.
bool dropped_from_names(char32_t cp) {
  // Besides the control ranges, this covers zero-width characters and direction marks (200B to
  // 200F), direction embeddings and overrides (202A to 202E), direction isolates (2066 to 2069)
  // and the byte order mark (FEFF).
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Where a name's extension begins (its last "."), when what follows is 1 to 16 ASCII letters
// and digits; npos when the name has none.
std::size_t extension_dot(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // For "a.tar.gz" the answer is 5, the last dot. "name." has none, because nothing follows the
  // dot.
  if (dot == std::string_view::npos || dot + 1 >= name.size() || name.size() - dot - 1 > kExtensionMax) return std::string_view::npos;
  for (char c : name.substr(dot + 1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::string_view::npos;
  return dot;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding to UTF-8; nullopt when an escape is broken or the result is not UTF-8.
std::optional<std::string> percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must exist: "%41" passes with i + 2 = 2 and size 3, while "%4" is refused.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Checked only after decoding, because one character may span several escapes: "%C3%A9" is the
  // two bytes of a single letter.
  for (std::size_t i = 0; i < out.size();) {
    char32_t cp;
    std::size_t n = text::utf8_sequence(out, i, cp);
    if (n == 0) return std::nullopt;
    i += n;
  }
  return out;
}

std::string default_name(std::string_view mime) {
  // The empty name makes filter_extension decide from the MIME type alone.
  return std::string(kDefaultRecordingStem) + "." + filter_extension("", mime);
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    char32_t cp;
    std::size_t n = text::utf8_sequence(raw, i, cp);
    if (n == 0) {
      out += text::kReplacementCharacter;
      // Moves on by one byte, so each undecodable byte gets its own replacement character and
      // decoding resumes at the next.
      ++i;
    } else {
      out.append(raw, i, n);
      i += n;
    }
  }
  return out;
}

std::string sanitise_file_name(std::string_view name) {
  std::string kept;
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp;
    std::size_t n = text::utf8_sequence(name, i, cp);
    if (n == 0) {  // not UTF-8: the byte goes
      ++i;
      continue;
    }
    // Reserved characters become a dash, so that the parts stay apart: "a/b" gives "a-b". Dropped
    // ones leave no trace.
    if (reserved_in_names(cp))
      kept += '-';
    else if (!dropped_from_names(cp))
      kept.append(name.substr(i, n));
    i += n;
  }
  // Trimming follows the filtering, so a dot that a dropped character had preceded is still seen
  // as leading. " .take.mp4. " becomes "take.mp4".
  std::size_t b = 0, e = kept.size();
  while (b < e && (is_space(kept[b]) || kept[b] == '.')) ++b;
  while (e > b && (is_space(kept[e - 1]) || kept[e - 1] == '.')) --e;
  std::string s = kept.substr(b, e - b);
  // An empty result is left for the callers to replace, since they know the MIME type, if there is
  // one.
  if (s.empty()) return s;
  std::string stem = s, ext;
  if (auto dot = extension_dot(s); dot != std::string::npos) {
    stem = s.substr(0, dot);
    // The extension keeps its dot, and blanks before it go: "take .mp4" becomes "take.mp4".
    ext = s.substr(dot);
    while (!stem.empty() && is_space(stem.back())) stem.pop_back();
  }
  if (stem.empty()) stem = kDefaultRecordingStem;
  // Only the stem is shortened. The extension takes at most 17 bytes with its dot; ".webm" takes 5
  // and leaves 250 for the stem.
  return std::string(text::utf8_prefix(stem, kNameMax - ext.size())) + ext;
}

std::string filter_extension(std::string_view name, std::string_view mime) {
  // The name wins over the MIME type, and its letter case is kept: "A.MP4" gives "MP4".
  if (auto dot = extension_dot(name); dot != std::string_view::npos) return std::string(name.substr(dot + 1));
  // Parameters are cut off first, so "video/webm; codecs=vp9" is matched as "video/webm". Without
  // a semicolon the whole text is used.
  std::string type = text::ascii_lower(mime.substr(0, mime.find(';')));
  static const std::pair<const char*, const char*> kTypes[] = {
      {"mp4", "mp4"}, {"webm", "webm"}, {"ogg", "ogg"}, {"quicktime", "mov"}, {"matroska", "mkv"}};
  // Matches anywhere in the type, so "video/x-matroska" gives "mkv"; the first matching row wins.
  for (const auto& [part, ext] : kTypes)
    if (type.find(part) != std::string::npos) return ext;
  return "webm";
}

SuggestedName suggested_from_headers(const std::map<std::string, std::string>& headers) {
  std::string mime;
  if (auto t = headers.find("content-type"); t != headers.end()) mime = t->second;
  auto h = headers.find("x-filename");
  std::string name;
  if (h == headers.end()) {
    name = default_name(mime);
  } else {
    const std::string& v = h->second;
    bool visible = true;
    for (unsigned char c : v) visible = visible && (c == '\t' || (c >= 0x20 && c <= 0x7E));
    if (!visible) {
      name = default_name(mime);
    } else {
      // A value that does not decode is used as it came: "100%.mp4" has no valid escape and keeps
      // its percent sign.
      name = sanitise_file_name(percent_decoded(v).value_or(v));
      // A value that sanitising reduced to nothing, such as "...", gets the default name, whereas
      // a header that was empty from the start stays empty.
      if (name.empty() && !v.empty()) name = default_name(mime);
    }
  }
  return {name, filter_extension(name, mime)};
}

SuggestedName suggested_from_filename(std::string_view filename) {
  std::string name = sanitise_file_name(filename);
  // No MIME type is known here, so the default name ends in ".webm".
  if (name.empty() && !filename.empty()) name = default_name("");
  return {name, filter_extension(name, "")};
}

}  // namespace ov
