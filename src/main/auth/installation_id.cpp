/*
 * Supplies a stable id by reading it from a file in the given folder, or by drawing and saving a
 * new one. The same validity check decides whether the text on file is kept or replaced.
 */
#include "auth/installation_id.h"

#include "files/file_replace.h"

#include <sys/random.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace ov {

bool is_valid_installation_id(std::string_view id) {
  if (id.size() < 8 || id.size() > 64) return false;
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

ov::Result<std::string> new_installation_id() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked, so each turn asks for the rest, and a call
    // interrupted by a signal is simply repeated.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ov::fail("cannot draw a random installation id: " + os_error_text(errno));
    got += static_cast<std::size_t>(n);
  }
  // Keeps the low four bits: 0xAB becomes 0x4B, so the 13th digit is 4.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Keeps the low six bits: 0xFF becomes 0xBF, so the 17th digit is 8, 9, a or b.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char hex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += hex[b >> 4];
    id += hex[b & 0xF];
  }
  return id;
}

ov::Result<std::string> load_or_create_installation_id(const std::filesystem::path& folder) {
  std::filesystem::path file = folder / kInstallationIdName;
  // A file that cannot be opened or holds an invalid id falls through to the creation below, which
  // replaces it.
  if (std::ifstream in{file, std::ios::binary}) {
    std::stringstream text;
    text << in.rdbuf();
    std::string id = text.str();
    auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!id.empty() && is_ws(id.back())) id.pop_back();
    std::size_t start = 0;
    while (start < id.size() && is_ws(id[start])) ++start;
    id.erase(0, start);
    if (is_valid_installation_id(id)) return id;
  }
  if (auto made = create_folder(folder); !made) return ov::fail(made.error());
  auto id = new_installation_id();
  if (!id) return id;
  // An id that could not be saved is not returned, since the next call would produce a different
  // one.
  if (auto written = replace_file(file, id.value(), false); !written) return ov::fail(written.error());
  return id;
}

}  // namespace ov
