// The update requests: the manifest and the package, each on a connection of its own, with
// deadlines and size limits, over https (or plain http to this machine, for local feeds).
#pragma once

#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace ov::update {

struct FetchLimits {
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds manifest{30000};      // the whole manifest exchange
  std::chrono::milliseconds stall{30000};         // a download that moves no byte this long ends
  std::chrono::milliseconds download{30 * 60000};  // the whole download
  std::uint64_t max_manifest_bytes = 1u << 20;
  std::uint64_t max_package_bytes = 512ull << 20;
};

// Where the feed may be: https anywhere, plain http only to a loopback address.
ov::Status feed_address_allowed(const std::string& url);

ov::Result<std::string> fetch_manifest(const std::string& url, const FetchLimits& limits,
                                            const std::string& user_agent);

// Bytes received so far and the total when the feed announced it (else 0).
using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Writes the package to `to` (created; removed again on failure).
ov::Status download_package(const std::string& url, const std::filesystem::path& to, const FetchLimits& limits,
                                 const std::string& user_agent, const Progress& progress = {});

}  // namespace ov::update
