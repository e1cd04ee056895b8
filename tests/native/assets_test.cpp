#include "webhost/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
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
