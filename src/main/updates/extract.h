// Unpacks a verified update package (a compressed tar archive) into an empty folder, refusing
// anything that could reach outside it: absolute names, "..", links that leave it, entries
// under a link, device files, fifos and sockets, and entries beyond the size limits. Nothing
// is created with its recorded owner or with set-id bits; never asks for more rights.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <filesystem>

namespace ov::update {

struct ExtractLimits {
  std::uint64_t max_entry_bytes = 256ull << 20;
  std::uint64_t max_total_bytes = 1ull << 30;
  std::uint64_t max_entries = 20000;
};

// `into` must exist and be empty. On failure it may hold a part of the package: the caller
// removes it.
ov::Status extract_package(const std::filesystem::path& archive, const std::filesystem::path& into,
                                const ExtractLimits& limits);

}  // namespace ov::update
