#include "webhost/assets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <utility>

namespace fs = std::filesystem;

#ifdef OV_PAGE_BUNDLES
constexpr bool kPagesBundled = true;  // this build serves each page's modules as one bundle
#else
constexpr bool kPagesBundled = false;
#endif

// The pages' module entries (scripts/page-bundles.mjs): in a bundled build each is served as
// its bundle, and the modules inside it are not served alone.
static bool is_page_entry(const std::string& key) { return key == "/js/main.js" || key == "/overlay.js"; }

TEST(Assets, EveryFileOfTheAppIsServedBackByteForByte) {
  fs::path app = fs::path(OV_SOURCE_DIR) / "app";
  size_t inside_bundles = 0;
  // The build's own facts (relay address, version, test build) replace the source folder's.
  fs::path facts = OV_FACTS_DIR;
  auto table = webhost::embedded_assets();
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(app)) {
    if (!e.is_regular_file() || e.path().filename().string().front() == '.') continue;
    std::string key = "/" + fs::relative(e.path(), app).generic_string();
    fs::path source = fs::exists(facts / key.substr(1)) ? facts / key.substr(1) : e.path();
    std::ifstream in(source, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto asset = webhost::load_asset(table, key);
    if (key.rfind("/desktop/", 0) == 0) {
      // The desktop layer's modules are bundled into the served desktop.js, never served alone.
      EXPECT_FALSE(asset) << key;
      continue;
    }
    if (kPagesBundled && !asset && key.ends_with(".js")) {
      ++inside_bundles;
      continue;
    }
    ASSERT_TRUE(asset) << key;
    if (key == "/desktop.js" || (kPagesBundled && is_page_entry(key))) {
      // Served as the bundle built from it and its sections, not as the entry itself.
      EXPECT_GT(asset->bytes.size(), bytes.size()) << key;
    } else {
      EXPECT_EQ(asset->bytes, bytes) << key;
    }
    ++files;
  }
  // ...and the one entry the packer writes itself.
  EXPECT_TRUE(webhost::load_asset(table, "/release-provenance.json"));
  EXPECT_EQ(files + 1, table.count);
  EXPECT_EQ(inside_bundles > 0, kPagesBundled) << inside_bundles << " modules are served only inside a bundle";
}

TEST(Assets, TheShippedMetadataFilesAreServed) {
  auto table = webhost::embedded_assets();
  auto text = [&](const char* key) {
    auto a = webhost::load_asset(table, key);
    return a ? std::string(a->bytes.begin(), a->bytes.end()) : std::string();
  };
  auto provenance = nlohmann::json::parse(text("/release-provenance.json"), nullptr, false);
  ASSERT_TRUE(provenance.is_object());
  EXPECT_EQ(provenance.size(), 3u);
  for (const char* rev : {"desktopRevision", "webSourceRevision"})
    EXPECT_TRUE(std::regex_match(provenance.value(rev, ""), std::regex("[0-9a-f]{40}"))) << rev;
  EXPECT_TRUE(std::regex_match(provenance.value("webArtifactSha256", ""), std::regex("[0-9a-f]{64}")));

  auto manifest = nlohmann::json::parse(text("/manifest.json"), nullptr, false);
  ASSERT_TRUE(manifest.is_object());
  EXPECT_EQ(manifest.value("name", ""), "Orlavoce");
  EXPECT_EQ(manifest.value("start_url", ""), ".");
  ASSERT_EQ(manifest["icons"].size(), 2u);
  for (const auto& icon : manifest["icons"]) {
    std::string key = "/" + icon.value("src", "");
    auto png = webhost::load_asset(table, key);
    ASSERT_TRUE(png) << key;
    EXPECT_STREQ(png->entry->mime, "image/png");
    // the PNG's own width matches what the manifest says
    ASSERT_GT(png->bytes.size(), 24u);
    unsigned width = (png->bytes[16] << 24) | (png->bytes[17] << 16) | (png->bytes[18] << 8) | png->bytes[19];
    EXPECT_EQ(std::to_string(width) + "x" + std::to_string(width), icon.value("sizes", "")) << key;
  }
  for (const char* key : {"/licenses/index.html", "/licenses/vendor-manifest.json", "/licenses/jszip-3.7.1-LICENSE.markdown"})
    EXPECT_TRUE(webhost::load_asset(table, key)) << key;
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
    if (!new_content) {
      EXPECT_EQ(same->second, e.offset) << e.key << " repeats a content stored elsewhere";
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
  for (auto [key, mime] : {std::pair{"/desktop.js", "text/javascript"}, std::pair{"/fonts/Archivo-var.woff2", "font/woff2"}}) {
    const auto* entry = table.find(key);
    ASSERT_NE(entry, nullptr) << key << " is not packed (the fonts come from scripts/setup)";
    EXPECT_STREQ(entry->mime, mime) << key;
  }
}
