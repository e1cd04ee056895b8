/*
 * Checks the small files that record a sign-out and identify an installation, along with the key
 * fingerprint that ties a marker to one device key. A marker is written with a fingerprint or "*",
 * read back into a state and a key, and then asked which keys it condemns. The installation id is
 * loaded from its file if valid, otherwise replaced and stored. Each file case runs in its own
 * temporary folder, so nothing carries over from one to the next.
 */
#include "auth/device_key_fingerprint.h"
#include "auth/installation_id.h"
#include "auth/signout_marker.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <regex>

using ov::SignOutMarker;
using ovtest::TempFolder;

namespace {

const std::string kHex64 = ov::device_key_fingerprint("dk_a");

TEST(DeviceKeyFingerprint, Sha256InLowerCaseHex) {
  EXPECT_EQ(ov::device_key_fingerprint("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ov::device_key_fingerprint(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The time of writing is not known in advance, so the written file is matched by pattern.
// regex_match has to cover the whole text, so a trailing line feed or an extra field would fail
// it. The folders a and b do not exist beforehand, and no .tmp file may remain afterwards.
TEST(SignOutMarkerFile, CompactSortedNoLineFeed) {
  EXPECT_EQ(ov::sign_out_marker_text(1700000000, "*"), R"({"at":1700000000,"key":"*","v":1})");
  TempFolder dir;
  auto nested = dir.path() / "a" / "b";
  ASSERT_TRUE(ov::write_sign_out_marker(nested, kHex64).ok());
  std::string text = TempFolder::read_at(nested / "signed-out.json");
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\{"at":[0-9]+,"key":"[0-9a-f]{64}","v":1\})"))) << text;
  EXPECT_FALSE(std::filesystem::exists(nested / "signed-out.json.tmp"));
}

// A marker needs only a usable key: "*" or exactly 64 hex digits, in either case. The fingerprint
// case has neither "at" nor "v" and still reads as a value. Anything else in an existing file is
// unreadable, which is kept apart from absent because the two condemn different keys.
TEST(SignOutMarkerFile, ReadAsAbsentUnreadableOrAKeyValue) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    SignOutMarker::State state;
    std::string key;
  };
  // The reader returns the key as written and does not fold it to lower case. The cast to unsigned
  // char is needed because toupper is undefined for negative values.
  const std::string upper = [] {
    std::string s = kHex64;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  const Case cases[] = {
      {"no file", std::nullopt, SignOutMarker::State::absent, ""},
      {"any key", R"({"at":1,"key":"*","v":1})", SignOutMarker::State::key_value, "*"},
      {"fingerprint", R"({"key":")" + kHex64 + "\"}", SignOutMarker::State::key_value, kHex64},
      {"upper case is a value", R"({"key":")" + upper + "\"}", SignOutMarker::State::key_value, upper},
      {"63 digits", R"({"key":")" + kHex64.substr(1) + "\"}", SignOutMarker::State::unreadable, ""},
      {"65 digits", R"({"key":")" + kHex64 + "0\"}", SignOutMarker::State::unreadable, ""},
      {"not hex", R"({"key":")" + std::string(64, 'g') + "\"}", SignOutMarker::State::unreadable, ""},
      {"key a number", R"({"key":5})", SignOutMarker::State::unreadable, ""},
      {"no key", R"({"at":1,"v":1})", SignOutMarker::State::unreadable, ""},
      {"an array", R"(["*"])", SignOutMarker::State::unreadable, ""},
      {"not JSON", "signed out", SignOutMarker::State::unreadable, ""},
      {"empty", "", SignOutMarker::State::unreadable, ""},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    if (c.content) dir.write("signed-out.json", *c.content);
    SignOutMarker m = ov::read_sign_out_marker(dir.path());
    EXPECT_EQ(m.state, c.state) << c.name;
    EXPECT_EQ(m.key, c.key) << c.name;
  }
  TempFolder dir;  // a folder in the marker's place cannot be read
  std::filesystem::create_directory(dir.path() / "signed-out.json");
  EXPECT_EQ(ov::read_sign_out_marker(dir.path()).state, SignOutMarker::State::unreadable);
}

// An unreadable marker counts like "*", so a damaged file condemns a key rather than sparing it. A
// marker naming one fingerprint condemns that key alone, and a default-constructed marker is
// absent and condemns nothing.
TEST(SignOutMarkerFile, WhichKeysItCondemns) {
  SignOutMarker any{SignOutMarker::State::key_value, "*"};
  SignOutMarker mine{SignOutMarker::State::key_value, kHex64};
  SignOutMarker other{SignOutMarker::State::key_value, ov::device_key_fingerprint("dk_b")};
  SignOutMarker unreadable{SignOutMarker::State::unreadable, ""};
  SignOutMarker absent{};
  EXPECT_TRUE(ov::marker_condemns(any, kHex64));
  EXPECT_TRUE(ov::marker_condemns(mine, kHex64));
  EXPECT_TRUE(ov::marker_condemns(unreadable, kHex64));
  EXPECT_FALSE(ov::marker_condemns(other, kHex64));
  EXPECT_FALSE(ov::marker_condemns(absent, kHex64));
  EXPECT_TRUE(ov::marker_condemns_any_key(any));
  EXPECT_TRUE(ov::marker_condemns_any_key(unreadable));
  EXPECT_FALSE(ov::marker_condemns_any_key(mine));
}

TEST(SignOutMarkerFile, RemovingAMissingMarkerIsSuccess) {
  TempFolder dir;
  EXPECT_TRUE(ov::remove_sign_out_marker(dir.path()).ok());
  // This content holds no key and would read as unreadable, yet removal still has to delete it.
  dir.write("signed-out.json", "{}");
  EXPECT_TRUE(ov::remove_sign_out_marker(dir.path()).ok());
  EXPECT_FALSE(dir.has("signed-out.json"));
}

// A stored id is trimmed at both ends and then kept if it has 8 to 64 characters from letters,
// digits, "_" and "-". So 8 and 64 characters pass, while 7 and 65 lead to a new id.
TEST(InstallationId, KeptWhenValidElseReplacedAndPersisted) {
  struct Case {
    const char* name;
    std::optional<std::string> content;
    std::optional<std::string> kept;  // nullopt: replaced by a new id
  };
  // The non-UTF-8 literal is split in two because a hex escape takes in every hex digit that
  // follows, and would swallow the 0001.
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"valid", "abcDEF12_-", "abcDEF12_-"},
      {"trailing line feed", "inst-0001\n", "inst-0001"},
      {"blanks both ends", "  inst-0001 \t\r\n", "inst-0001"},
      {"8 characters", "12345678", "12345678"},
      {"64 characters", std::string(64, 'a'), std::string(64, 'a')},
      {"7 characters", "1234567", std::nullopt},
      {"65 characters", std::string(65, 'a'), std::nullopt},
      {"a dot", "inst.0001", std::nullopt},
      {"inner blank", "inst 0001", std::nullopt},
      {"not UTF-8", "inst\xff\xfe" "0001", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // A version 4 UUID without hyphens: 12 + 1 + 3 + 1 + 15 = 32 digits, with the version digit 4
  // and a variant digit from 8 to b. That length and alphabet also satisfy the rule for keeping a
  // stored id.
  const std::regex uuid4("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  for (const Case& c : cases) {
    TempFolder dir;
    if (c.content) dir.write("installation-id", *c.content);
    auto id = ov::load_or_create_installation_id(dir.path());
    ASSERT_TRUE(id.ok()) << c.name << ": " << id.error();
    if (c.kept) {
      EXPECT_EQ(id.value(), *c.kept) << c.name;
      continue;
    }
    EXPECT_TRUE(std::regex_match(id.value(), uuid4)) << c.name << ": " << id.value();
    EXPECT_EQ(dir.read("installation-id"), id.value()) << c.name << ": written without a line feed";
    EXPECT_EQ(ov::load_or_create_installation_id(dir.path()).value(), id.value()) << c.name << ": kept after";
  }
}

TEST(InstallationId, NewIdsDiffer) {
  EXPECT_NE(ov::new_installation_id().value(), ov::new_installation_id().value());
}

TEST(InstallationId, AFolderThatCannotBeMadeIsAnError) {
  TempFolder dir;
  dir.write("file", "x");
  // A regular file sits where the parent folder should be, so the folder cannot be created,
  // whatever the user's permissions.
  auto id = ov::load_or_create_installation_id(dir.path() / "file" / "sub");
  ASSERT_FALSE(id.ok());
  EXPECT_FALSE(id.error().empty());
}

}  // namespace
