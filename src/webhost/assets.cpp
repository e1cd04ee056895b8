/*
 * Turns a request path into a table key, finds the key by exact match and unpacks the Brotli
 * stream stored under it.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <cstring>

namespace webhost {

const AssetEntry* AssetTable::find(std::string_view key) const {
  for (size_t i = 0; i < count; ++i) {
    if (key == entries[i].key) return &entries[i];
  }
  return nullptr;
}

std::optional<Asset> load_asset(const AssetTable& table, std::string_view key) {
  const AssetEntry* e = table.find(key);
  if (!e) return std::nullopt;
  Asset asset{e, std::vector<unsigned char>(e->size)};
  // Goes in as the buffer's capacity and comes back as the bytes written, so a stream that ends
  // short of the recorded size counts as damaged.
  size_t out_size = e->size;
  if (e->size == 0) return asset;
  BrotliDecoderResult r =
      BrotliDecoderDecompress(e->length, table.blob + e->offset, &out_size, asset.bytes.data());
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != e->size) return std::nullopt;
  return asset;
}

std::string asset_key_for_path(std::string_view path) {
  size_t cut = path.find_first_of("?#");
  // Cutting first lets "/?v=2" become "/" and so reach the index page.
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/") return "/index.html";
  std::string key(path);
  if (key[0] != '/') key.insert(key.begin(), '/');
  return key;
}

}  // namespace webhost
