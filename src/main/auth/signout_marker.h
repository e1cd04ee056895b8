// The signed-out marker: a small file that announces, before the key store is touched, that the
// key it names is being removed, so a sign-out cut off half-way is finished at the next load.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ov {

inline constexpr const char* kSignOutMarkerName = "signed-out.json";
inline constexpr const char* kAnyKey = "*";  // the marker of a sign-out that knew no key

struct SignOutMarker {
  enum class State { absent, unreadable, key_value };
  State state = State::absent;
  std::string key;  // for key_value: "*" or 64 hexadecimal digits
};

// {"at":<at>,"key":"<key>","v":1}: compact, keys sorted, no line feed.
std::string sign_out_marker_text(std::int64_t at, std::string_view key);
// Whole seconds since 1970 now; 0 when the clock reads earlier.
std::int64_t marker_time_now();

SignOutMarker read_sign_out_marker(const std::filesystem::path& folder);
// Creates the folder if needed and replaces the marker durably.
ov::Status write_sign_out_marker(const std::filesystem::path& folder, std::string_view key);
// A missing marker is success.
ov::Status remove_sign_out_marker(const std::filesystem::path& folder);

// Whether the marker asks for removal of the key with this fingerprint: an unreadable marker,
// "*", or exactly this fingerprint (byte for byte).
bool marker_condemns(const SignOutMarker& marker, std::string_view fingerprint);
// Whether it asks for removal of any key at all, whichever it is.
bool marker_condemns_any_key(const SignOutMarker& marker);

}  // namespace ov
