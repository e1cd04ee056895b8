/*
 * Turns the file name a page suggests into one the file system can take, then looks for a name not
 * yet used in the target folder. Both steps split the name into stem and extension and rebuild it
 * through fit, which shortens the stem first so that the extension and any number survive. The
 * second step only looks and creates nothing, so the name it returns is free only as of that look.
 */
#include "download_name.h"

#include "common/text.h"

#include <system_error>

namespace webhost {
namespace {

// The first `max_bytes` bytes of `s`, shortened further so no character is split.
std::string cut_at_character(std::string_view s, std::size_t max_bytes) {
  return std::string(ov::text::utf8_prefix(s, max_bytes));
}

// Splits "name.ext" into "name" and ".ext"; a leading dot or a long tail is not an extension.
void split_extension(const std::string& name, std::string& stem, std::string& ext) {
  constexpr std::size_t kLongestExtension = 16;
  std::size_t dot = name.rfind('.');
  // The limit counts the dot. "archive.tar.gz" gives "archive.tar" and ".gz", while ".bashrc" is
  // all stem.
  if (dot == std::string::npos || dot == 0 || name.size() - dot > kLongestExtension) {
    stem = name;
    ext.clear();
    return;
  }
  stem = name.substr(0, dot);
  ext = name.substr(dot);
}

std::string fit(const std::string& stem, const std::string& suffix, const std::string& ext, std::size_t max_bytes) {
  std::size_t tail = suffix.size() + ext.size();
  // This also keeps the subtraction below from wrapping. With 255 bytes, " (1)" and ".pdf" leave
  // 247 for the stem.
  if (tail >= max_bytes) return cut_at_character(stem + suffix + ext, max_bytes);
  return cut_at_character(stem, max_bytes - tail) + suffix + ext;
}

}  // namespace

std::string download_file_name(std::string_view suggested, std::size_t max_bytes) {
  std::string name(suggested);
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (name.empty() || name == "." || name == "..") name = "download";
  std::string stem, ext;
  split_extension(name, stem, ext);
  name = fit(stem, "", ext, max_bytes);
  // Checked again because cutting can make a reserved name: "..." cut to 2 bytes becomes "..".
  return name.empty() || name == "." || name == ".." ? std::string("download") : name;
}

Result<std::filesystem::path> free_download_path(const std::filesystem::path& folder, const std::string& name,
                                                 std::size_t max_bytes) {
  std::string stem, ext;
  split_extension(name, stem, ext);
  constexpr int kMostTries = 10000;
  for (int n = 0; n < kMostTries; ++n) {
    std::string candidate = n == 0 ? fit(stem, "", ext, max_bytes) : fit(stem, " (" + std::to_string(n) + ")", ext, max_bytes);
    std::filesystem::path target = folder / candidate;
    std::error_code ec;
    // The link itself is examined, not its target, so a dangling symbolic link counts as taken.
    auto st = std::filesystem::symlink_status(target, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(target.string() + ": " + ec.message());
    if (!std::filesystem::exists(st)) return target;
  }
  return fail("no free name for " + name + " in " + folder.string());
}

}  // namespace webhost
