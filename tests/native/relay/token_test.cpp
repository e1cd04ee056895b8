/*
 * Exercises the voice token checker and the loading of a token key from a file. The helpers build
 * tokens as a signer would: claims() makes the JSON, b64url() encodes it, and mint() joins the
 * body and its signature with a dot, so a case can spoil one step and leave the rest right. The
 * time is passed to check() as a number, which keeps the expiry cases exact without a clock. The
 * KeyFile tests work on real files in a temporary folder, since permissions and folder creation
 * are part of what they check.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "relay/token_key_file.h"
#include "relay/voice_token.h"

namespace {

using relay::TokenKey;

std::string b64url(const std::string& bytes) {
  // The length macro counts the terminating NUL, so the string is cut back to the terminator
  // below; a leftover NUL would end up inside the token.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string mint(const TokenKey& key, const std::string& payload) {
  std::string body = b64url(payload);
  unsigned char sig[crypto_auth_hmacsha256_BYTES];
  // The signature covers the encoded text, not the raw JSON, so changing any character before the
  // dot breaks it.
  crypto_auth_hmacsha256(sig, reinterpret_cast<const unsigned char*>(body.data()), body.size(), key.data());
  return body + "." + b64url(std::string(reinterpret_cast<char*>(sig), sizeof sig));
}

// The id goes in unescaped, so it must hold no quote or backslash. claims("a", 5) gives
// {"v":1,"sub":"u-1","exp":5,"jti":"a"}.
std::string claims(const std::string& jti, long exp) {
  return R"({"v":1,"sub":"u-1","exp":)" + std::to_string(exp) + R"(,"jti":")" + jti + R"("})";
}

TokenKey key_of(unsigned char fill) {
  TokenKey k{};
  k.fill(fill);
  return k;
}

// The literal expiry 1900000000 in the cases lies 100,000,000 seconds after this, so those tokens
// are judged on the field under test and not on their age.
constexpr long kNow = 1'800'000'000;

TEST(VoiceToken, VerdictsForEachKindOfToken) {
  // sodium_init returns 1 when the library is already set up, so any non-negative result will do,
  // and the test can run alone or after others.
  ASSERT_GE(sodium_init(), 0);
  const TokenKey key = key_of(7);
  // A token whose exp equals kNow is already refused. The changed-payload case puts a body
  // expiring at kNow + 9999 in front of the dot and signature minted for kNow + 120, so the format
  // stays right and the signature does not match. Numbers are judged by value: version 1.0 passes
  // as 1 while 1.5 fails, and an exp of 1e300, beyond any 64-bit integer, still counts as a future
  // time.
  struct Case {
    const char* name;
    std::string token;
    bool admitted;
    const char* reason_has;
  } cases[] = {
      {"good", mint(key, claims("a", kNow + 120)), true, ""},
      {"expired", mint(key, claims("b", kNow - 1)), false, "expired"},
      {"expires this second", mint(key, claims("c", kNow)), false, "expired"},
      {"another key", mint(key_of(8), claims("d", kNow + 120)), false, "not valid"},
      {"payload changed after signing",
       b64url(claims("e", kNow + 9999)) + mint(key, claims("e", kNow + 120)).substr(mint(key, claims("e", kNow + 120)).find('.')),
       false, "not valid"},
      {"missing", "", false, "no voice token"},
      {"no signature", b64url(claims("f", kNow + 120)), false, "not valid"},
      {"three parts", mint(key, claims("g", kNow + 120)) + ".x", false, "not valid"},
      {"padded base64", mint(key, claims("h", kNow + 120)) + "=", false, "not valid"},
      {"wrong version", mint(key, R"({"v":2,"sub":"u","exp":1900000000,"jti":"i"})"), false, "not valid"},
      {"no subject", mint(key, R"({"v":1,"exp":1900000000,"jti":"j"})"), false, "not valid"},
      {"not json", mint(key, "hello"), false, "not valid"},
      // Signed with the right key, but a field of the wrong type.
      {"version as text", mint(key, R"({"v":"1","sub":"u","exp":1900000000,"jti":"k"})"), false, "not valid"},
      {"version as true", mint(key, R"({"v":true,"sub":"u","exp":1900000000,"jti":"k"})"), false, "not valid"},
      {"version as a list", mint(key, R"({"v":[1],"sub":"u","exp":1900000000,"jti":"k"})"), false, "not valid"},
      {"no version", mint(key, R"({"sub":"u","exp":1900000000,"jti":"k"})"), false, "not valid"},
      {"subject as a number", mint(key, R"({"v":1,"sub":7,"exp":1900000000,"jti":"k"})"), false, "not valid"},
      {"expiry as text", mint(key, R"({"v":1,"sub":"u","exp":"1900000000","jti":"k"})"), false, "not valid"},
      {"expiry as true", mint(key, R"({"v":1,"sub":"u","exp":true,"jti":"k"})"), false, "not valid"},
      {"expiry as an object", mint(key, R"({"v":1,"sub":"u","exp":{},"jti":"k"})"), false, "not valid"},
      {"id as a number", mint(key, R"({"v":1,"sub":"u","exp":1900000000,"jti":9})"), false, "not valid"},
      {"id as null", mint(key, R"({"v":1,"sub":"u","exp":1900000000,"jti":null})"), false, "not valid"},
      {"claims as a list", mint(key, R"([1,"u",1900000000,"k"])"), false, "not valid"},
      {"claims as text", mint(key, R"("v")"), false, "not valid"},
      {"version as a fraction", mint(key, R"({"v":1.5,"sub":"u","exp":1900000000,"jti":"k"})"), false, "not valid"},
      {"version 1.0", mint(key, R"({"v":1.0,"sub":"u","exp":1900000000,"jti":"l"})"), true, ""},
      {"fractional expiry", mint(key, R"({"v":1,"sub":"u","exp":1900000000.5,"jti":"m"})"), true, ""},
      {"expiry past 64 bits", mint(key, R"({"v":1,"sub":"u","exp":1e300,"jti":"n"})"), true, ""},
  };
  for (const auto& c : cases) {
    // A checker remembers tokens it has admitted, so each case gets a new one and cannot be
    // affected by an earlier case.
    relay::VoiceTokenChecker checker(key);
    auto verdict = checker.check(c.token, kNow);
    EXPECT_EQ(verdict.admitted, c.admitted) << c.name;
    EXPECT_NE(verdict.reason.find(c.reason_has), std::string::npos) << c.name << ": " << verdict.reason;
  }
}

TEST(VoiceToken, AReplayedTokenIsRefusedUntilItExpires) {
  ASSERT_GE(sodium_init(), 0);
  const TokenKey key = key_of(3);
  relay::VoiceTokenChecker checker(key);
  auto token = mint(key, claims("same", kNow + 120));
  EXPECT_TRUE(checker.check(token, kNow).admitted);
  // The token still has 60 of its 120 seconds left here, so its earlier use is the only ground for
  // refusing it.
  auto again = checker.check(token, kNow + 60);
  EXPECT_FALSE(again.admitted);
  EXPECT_NE(again.reason.find("already used"), std::string::npos);
  EXPECT_EQ(again.reason.find("expired"), std::string::npos) << "a replay is refused for good, not retried";
  // A fresh token with another id still gets in.
  EXPECT_TRUE(checker.check(mint(key, claims("other", kNow + 120)), kNow + 60).admitted);
}

class KeyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/relay-key-XXXXXX";
    dir_ = mkdtemp(tmpl);
    // Neither services nor nested exists yet, so the first load has to create the folders as well
    // as the key.
    path_ = dir_ + "/services/nested/voice-token.key";
    ASSERT_GE(sodium_init(), 0);
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_, path_;
};

TEST_F(KeyFile, CreatedOnceWithOwnerOnlyModeThenReadBack) {
  auto first = relay::load_or_create_token_key(path_);
  ASSERT_TRUE(first) << first.error();
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path_);
  std::string line;
  std::getline(in, line);
  // getline drops the line feed, so 64 characters are 32 key bytes at two hex digits each.
  EXPECT_EQ(line.size(), 64u);
  EXPECT_EQ(line.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto second = relay::load_or_create_token_key(path_);
  ASSERT_TRUE(second);
  EXPECT_EQ(first.value(), second.value());
}

TEST_F(KeyFile, AKeyWrittenByTheAccountServiceIsUsed) {
  ASSERT_TRUE(relay::load_or_create_token_key(path_));  // makes the folders
  // Truncating an existing file keeps its 0600 mode, so the next load is judged on content. Each
  // pair "aa" decodes to the byte 0xaa, 32 times over.
  std::string hex(64, 'a');
  { std::ofstream(path_, std::ios::trunc) << hex << "\n"; }
  auto key = relay::load_or_create_token_key(path_);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key.value(), key_of(0xaa));
}

TEST_F(KeyFile, BadOrExposedKeysAreRefusedInWords) {
  ASSERT_TRUE(relay::load_or_create_token_key(path_));
  { std::ofstream(path_, std::ios::trunc) << "short\n"; }
  auto bad = relay::load_or_create_token_key(path_);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("64 hex"), std::string::npos);
  { std::ofstream(path_, std::ios::trunc) << std::string(64, 'b') << "\n"; }
  // The content is a well-formed key by now, which leaves the wider mode as the only reason to
  // refuse it.
  chmod(path_.c_str(), 0644);
  auto exposed = relay::load_or_create_token_key(path_);
  ASSERT_FALSE(exposed);
  EXPECT_NE(exposed.error().find("0600"), std::string::npos);
}

}  // namespace
