#include "webhost/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace fs = std::filesystem;

TEST(Assets, EveryFileOfTheAppIsServedBackByteForByte) {
  fs::path app = fs::path(OV_SOURCE_DIR) / "app";
  auto table = webhost::embedded_assets();
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(app)) {
    if (!e.is_regular_file() || e.path().filename().string().front() == '.') continue;
    std::string key = "/" + fs::relative(e.path(), app).generic_string();
    std::ifstream in(e.path(), std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto asset = webhost::load_asset(table, key);
    ASSERT_TRUE(asset) << key;
    EXPECT_EQ(asset->bytes, bytes) << key;
    ++files;
  }
  EXPECT_EQ(files, table.count);
}

TEST(Assets, IdenticalContentIsStoredOnce) {
  auto table = webhost::embedded_assets();
  std::map<unsigned, const char*> by_offset;
  for (size_t i = 0; i < table.count; ++i) {
    const auto& e = table.entries[i];
    auto [it, fresh] = by_offset.emplace(e.offset, e.key);
    if (!fresh) {
      auto a = webhost::load_asset(table, it->second), b = webhost::load_asset(table, e.key);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(a->bytes, b->bytes);
    }
  }
}

TEST(Assets, UnknownKeysAndPathMapping) {
  auto table = webhost::embedded_assets();
  EXPECT_FALSE(webhost::load_asset(table, "/no-such-file.js"));
  EXPECT_FALSE(webhost::load_asset(table, "index.html"));
  EXPECT_EQ(webhost::asset_key_for_path("/"), "/index.html");
  EXPECT_EQ(webhost::asset_key_for_path(""), "/index.html");
  EXPECT_EQ(webhost::asset_key_for_path("/overlay.html?x=1#y"), "/overlay.html");
  auto index = webhost::load_asset(table, "/index.html");
  ASSERT_TRUE(index);
  EXPECT_STREQ(index->entry->mime, "text/html");
  EXPECT_STREQ(table.find("/desktop.js")->mime, "text/javascript");
  EXPECT_STREQ(table.find("/fonts/Archivo-var.woff2")->mime, "font/woff2");
}
