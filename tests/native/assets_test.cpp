#include "webhost/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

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
    if (key == "/desktop.js") {
      // The bridge entry is served after its sections: it ends the served script.
      ASSERT_GE(asset->bytes.size(), bytes.size());
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), asset->bytes.end() - bytes.size())) << key;
    } else {
      EXPECT_EQ(asset->bytes, bytes) << key;
    }
    if (key.rfind("/desktop/", 0) == 0) {
      // ...and every section is inside it.
      auto bridge = webhost::load_asset(table, "/desktop.js");
      ASSERT_TRUE(bridge);
      EXPECT_NE(std::search(bridge->bytes.begin(), bridge->bytes.end(), bytes.begin(), bytes.end()), bridge->bytes.end()) << key;
    }
    ++files;
  }
  EXPECT_EQ(files, table.count);
}

TEST(Assets, IdenticalContentIsStoredOnce) {
  // Both ways: a shared stream holds one content, and one content has one stream. (The
  // packer's own test shows the sharing on a folder that has duplicates.)
  auto table = webhost::embedded_assets();
  std::map<unsigned, const char*> by_offset;
  std::map<std::string, unsigned> by_content;
  for (size_t i = 0; i < table.count; ++i) {
    const auto& e = table.entries[i];
    auto loaded = webhost::load_asset(table, e.key);
    ASSERT_TRUE(loaded) << e.key;
    std::string bytes(loaded->bytes.begin(), loaded->bytes.end());
    auto [it, fresh] = by_offset.emplace(e.offset, e.key);
    if (!fresh) {
      auto first = webhost::load_asset(table, it->second);
      ASSERT_TRUE(first) << it->second;
      EXPECT_EQ(first->bytes, loaded->bytes) << it->second << " and " << e.key;
    }
    auto [same, new_content] = by_content.emplace(bytes, e.offset);
    if (!new_content) EXPECT_EQ(same->second, e.offset) << e.key << " repeats a content stored elsewhere";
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
  for (auto [key, mime] : {std::pair{"/desktop.js", "text/javascript"}, std::pair{"/fonts/Archivo-var.woff2", "font/woff2"}}) {
    const auto* entry = table.find(key);
    ASSERT_NE(entry, nullptr) << key << " is not packed (the fonts come from scripts/setup)";
    EXPECT_STREQ(entry->mime, mime) << key;
  }
}
