// The embedded asset table: keys (root-relative paths) mapped to Brotli streams, packed at
// build time from app/. Identical contents share one stream.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webhost {

struct AssetEntry {
  const char* key;      // "/index.html"
  const char* mime;     // "text/html"
  unsigned offset;      // into the blob
  unsigned length;      // compressed length
  unsigned size;        // decompressed size
  const char* const* inline_script_hashes;  // nullptr-terminated, HTML pages only
};

struct AssetTable {
  const unsigned char* blob;
  const AssetEntry* entries;
  size_t count;
  const char* const* init_script_hashes;  // nullptr-terminated

  const AssetEntry* find(std::string_view key) const;
};

struct Asset {
  const AssetEntry* entry;
  std::vector<unsigned char> bytes;
};

// The table compiled into this binary.
AssetTable embedded_assets();

// Decompresses the entry for `key`; nullopt when the key is not in the table or its stream
// is damaged.
std::optional<Asset> load_asset(const AssetTable& table, std::string_view key);

// The page key a request path maps to: "" and "/" are "/index.html"; the query and fragment
// are not part of the key.
std::string asset_key_for_path(std::string_view path);

}  // namespace webhost
