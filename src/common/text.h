// Text helpers every part of the host shares: ASCII case for protocol words (header names,
// schemes, hosts, methods, extensions) and the one reading of UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ov::text {

// `s` with A-Z turned into a-z; every other byte as it is.
std::string ascii_lower(std::string_view s);
// `s` with a-z turned into A-Z; every other byte as it is.
std::string ascii_upper(std::string_view s);
// Equal when only the case of ASCII letters differs.
bool iequals(std::string_view a, std::string_view b);
// Whether `s` begins with `prefix`, ASCII case aside.
bool istarts_with(std::string_view s, std::string_view prefix);

// The length of the well-formed UTF-8 sequence at s[i] (1 to 4), its code point in `cp`; 0
// when the bytes there are not one (overlong forms, surrogates and values past U+10FFFF are not).
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp);
// Whether all of `s` is well-formed UTF-8.
bool is_utf8(std::string_view s);
// `s` with each maximal ill-formed part replaced by one U+FFFD, as web decoders read UTF-8.
std::string utf8_lossy(std::string_view s);
// The longest prefix of UTF-8 `s` of at most `max` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view s, std::size_t max);
// The prefix of `s` holding its first `count` characters, each maximal ill-formed part counted
// as one character (the one U+FFFD utf8_lossy puts in its place).
std::string_view utf8_first_characters(std::string_view s, std::size_t count);

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace ov::text
