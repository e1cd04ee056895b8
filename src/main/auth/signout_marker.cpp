/*
 * Reads, writes, removes and judges the small JSON file that records a sign-out in progress.
 * Reading sorts the file into absent, unreadable or holding a usable key value, and the two
 * marker_condemns functions turn that state into a decision. Doubt counts against the key:
 * whatever cannot be understood is treated as a request to remove it.
 */
#include "auth/signout_marker.h"

#include "files/file_replace.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace ov {
namespace {

bool is_fingerprint_value(const std::string& s) {
  if (s == kAnyKey) return true;
  if (s.size() != 64) return false;
  for (char c : s) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

std::string sign_out_marker_text(std::int64_t at, std::string_view key) {
  nlohmann::json marker = {{"at", at}, {"key", std::string(key)}, {"v", 1}};  // std::map keeps keys sorted
  return marker.dump();
}

std::int64_t marker_time_now() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return seconds.count() < 0 ? 0 : seconds.count();
}

SignOutMarker read_sign_out_marker(const std::filesystem::path& folder) {
  SignOutMarker out;
  std::ifstream in(folder / kSignOutMarkerName, std::ios::binary);
  // A failed open does not prove there is no marker. Only a clean "does not exist" gives absent; a
  // file that exists but cannot be opened, or a failed check, gives unreadable.
  if (!in) {
    std::error_code ec;
    bool exists = std::filesystem::exists(folder / kSignOutMarkerName, ec);
    out.state = (!exists && !ec) ? SignOutMarker::State::absent : SignOutMarker::State::unreadable;
    return out;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Set before the checks, so each early return below reports unreadable.
  out.state = SignOutMarker::State::unreadable;
  if (in.bad()) return out;
  // The false argument turns exceptions off: bad JSON comes back as a discarded value, which the
  // next line tests.
  nlohmann::json value = nlohmann::json::parse(text.str(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return out;
  auto key = value.find("key");
  // The tests run left to right, so the value is read as a string only once it is known to be one.
  // "at" and "v" are not checked.
  if (key == value.end() || !key->is_string() || !is_fingerprint_value(key->get<std::string>())) return out;
  out.state = SignOutMarker::State::key_value;
  out.key = key->get<std::string>();
  return out;
}

ov::Status write_sign_out_marker(const std::filesystem::path& folder, std::string_view key) {
  if (auto made = create_folder(folder); !made) return made;
  return replace_file(folder / kSignOutMarkerName, sign_out_marker_text(marker_time_now(), key), true);
}

ov::Status remove_sign_out_marker(const std::filesystem::path& folder) {
  std::filesystem::path file = folder / kSignOutMarkerName;
  // ENOENT is accepted, so callers can clear the marker without first asking whether it exists.
  if (std::remove(file.c_str()) != 0 && errno != ENOENT) {
    return ov::fail("cannot remove " + file.string() + ": " + os_error_text(errno));
  }
  return ov::done();
}

bool marker_condemns(const SignOutMarker& marker, std::string_view fingerprint) {
  if (marker.state == SignOutMarker::State::absent) return false;
  // A damaged marker may have named this very key, so it condemns whichever one is compared.
  if (marker.state == SignOutMarker::State::unreadable) return true;
  return marker.key == kAnyKey || marker.key == fingerprint;
}

bool marker_condemns_any_key(const SignOutMarker& marker) {
  // A marker holding one fingerprint gives false here, although marker_condemns is true for that
  // key.
  return marker.state == SignOutMarker::State::unreadable ||
         (marker.state == SignOutMarker::State::key_value && marker.key == kAnyKey);
}

}  // namespace ov
