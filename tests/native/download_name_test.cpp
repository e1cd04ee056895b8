// The file name a page's download is saved under.
#include "webhost/download_name.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

// U+4E2D, three bytes in UTF-8.
std::string chinese(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\xE4\xB8\xAD";
  return s;
}

bool valid_utf8_end(const std::string& s) {
  // No character is split: the last lead byte has all its continuation bytes.
  std::size_t i = s.size();
  std::size_t cont = 0;
  while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i, ++cont;
  // Nothing but continuation bytes was found, or the string is empty. Only the empty string counts
  // as whole, because continuation bytes without a lead byte belong to no character.
  if (i == 0) return cont == 0;
  unsigned char lead = static_cast<unsigned char>(s[i - 1]);
  // The lead byte tells how many continuation bytes must follow: none below 0x80, three from 0xF0,
  // two from 0xE0, otherwise one. For a string ending in E4 B8, cont is 1 but E4 wants 2, so the
  // character was split.
  std::size_t want = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  return cont == want;
}

TEST(DownloadName, KeepsOrdinaryNamesAndDropsFolders) {
  struct Case {
    const char* suggested;
    const char* expected;
  } cases[] = {
      {"My Script.txt", "My Script.txt"},
      {"../../etc/passwd", "passwd"},
      {"a/b/", "download"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"orlavoce-library.json", "orlavoce-library.json"},
  };
  // Only the part after the last slash is used. When that part is empty, as in "a/b/", or is "."
  // or "..", it cannot name a file and "download" takes its place.
  for (const auto& c : cases) EXPECT_EQ(webhost::download_file_name(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadName, LongNamesAreCutAtACharacterAndKeepTheirExtension) {
  struct Case {
    std::string suggested;
    std::string ext;
  } cases[] = {
      {chinese(90) + ".txt", ".txt"},        // 274 bytes
      {chinese(90), ""},                     // 270 bytes, no extension
      {std::string(300, 'a') + ".html", ".html"},
      {"x" + chinese(100) + ".json", ".json"},  // cut falls inside a character
      {chinese(90) + "." + std::string(40, 'e'), ""},  // a long tail is no extension
  };
  for (const auto& c : cases) {
    std::string name = webhost::download_file_name(c.suggested);
    EXPECT_LE(name.size(), webhost::kMaxFileNameBytes) << c.suggested;
    // Backing off from a split three-byte character gives up at most two bytes, so a much shorter
    // name would mean that too much was cut.
    EXPECT_GE(name.size(), webhost::kMaxFileNameBytes - 3) << "cut no more than one character";
    // The extension is taken off first: its ASCII letters would otherwise end the string and hide
    // a split character before them.
    EXPECT_TRUE(valid_utf8_end(c.ext.empty() ? name : name.substr(0, name.size() - c.ext.size()))) << name;
    if (!c.ext.empty()) {
      EXPECT_EQ(name.substr(name.size() - c.ext.size()), c.ext) << name;
    }
    // rfind with position 0 tests for a prefix: what is left of the name must be the unchanged
    // beginning of the suggestion.
    EXPECT_EQ(c.suggested.rfind(c.ext.empty() ? name : name.substr(0, name.size() - c.ext.size()), 0), 0u);
  }
}

TEST(DownloadName, FreePathCountsUpAndStaysWithinTheLimit) {
  ovtest::TempFolder dir;
  std::string name = webhost::download_file_name(chinese(90) + ".txt");
  auto first = webhost::free_download_path(dir.path(), name);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first.value(), dir.path() / name);
  // The long name really is accepted by the file system.
  int fd = ::open(first.value().c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
  ASSERT_GE(fd, 0) << first.value();
  ::close(fd);
  // The file now exists, so the same name needs a number. It is already within three bytes of the
  // limit and " (1)" adds four, so the stem must be cut again, once more between characters.
  auto second = webhost::free_download_path(dir.path(), name);
  ASSERT_TRUE(second) << second.error();
  std::string n2 = second.value().filename().string();
  EXPECT_LE(n2.size(), webhost::kMaxFileNameBytes);
  EXPECT_NE(n2.find(" (1).txt"), std::string::npos) << n2;
  EXPECT_TRUE(valid_utf8_end(n2.substr(0, n2.size() - std::string(" (1).txt").size())));

  dir.write("Notes.txt", "x");
  auto notes = webhost::free_download_path(dir.path(), "Notes.txt");
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes.value().filename(), "Notes (1).txt");
}

TEST(DownloadName, AFolderThatIsAFileFailsWithAReasonInsteadOfThrowing) {
  ovtest::TempFolder dir;
  dir.write("plain", "x");
  // Looking below a plain file makes the system report "Not a directory"; that text has to come
  // back in the result.
  auto target = webhost::free_download_path(dir.path() / "plain", "a.txt");
  ASSERT_FALSE(target);
  EXPECT_NE(target.error().find("Not a directory"), std::string::npos) << target.error();
}

}  // namespace
