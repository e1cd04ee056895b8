// Text in the charsets web replies name, converted to UTF-8 by the system's converter (iconv).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ov::platform {

struct WebCharset {
  std::string system_name;  // the converter's name for it; empty: UTF-8
  std::size_t unit = 1;     // the bytes one undecodable unit spans
};

// The charset a label names as browsers read it (so "latin1" and "us-ascii" are windows-1252);
// nullopt for a label they do not know.
std::optional<WebCharset> web_charset(std::string_view label);

// `bytes` in `charset` as UTF-8, each unit that does not convert becoming U+FFFD (UTF-8 itself:
// each maximal ill-formed part); nullopt when the system has no converter for it.
std::optional<std::string> to_utf8(std::string_view bytes, const WebCharset& charset);

}  // namespace ov::platform
