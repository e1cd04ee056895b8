/*
 * Reads minisign-style public keys and signatures and checks a downloaded file against them with
 * libsodium. Text is split into lines and decoded from base64, and the decoded bytes are cut at
 * fixed offsets into algorithm, key id and key or signature. verify_file first checks the
 * signature over the trusted comment and then the one over the file, so both must hold.
 * trusted_field only reads the comment and checks nothing, so its answer is worth relying on only
 * after one of the verify functions has succeeded.
 */
#include "updates/signature.h"

#include <sodium.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace ov::update {
namespace {

// sodium_init answers 1 when the library was already started, which counts as ready; only a
// negative result is a failure. The outcome of the first call is kept.
bool sodium_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

std::string_view trim_line(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The lines are views into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": the
// newline at the end adds no empty line, but blank lines in between are kept and count as lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

}  // namespace

ov::Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return ov::fail("the signature library could not start");
  text = trim_line(text);
  // Four characters hold three bytes, and the extra 3 cover an incomplete last group: 56
  // characters get 56 / 4 * 3 + 3 = 45 bytes, of which a key uses 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Given `end`, the decoder stops at the first foreign character and still reports success. Only
  // comparing `end` with the end of the text shows that all of it was decoded.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return ov::fail("not valid base64");
  out.resize(len);
  return out;
}

// Accepts the base64 of either the bare key or the whole key file. The bare key has 42 bytes:
// "Ed", 8 bytes of key id and 32 bytes of key. Every failure gives the same message.
ov::Result<PublicKey> parse_public_key(std::string_view configured) {
  const std::string invalid = "The update signing key of this build is not a valid public key.";
  auto raw = decode_base64(configured);
  if (!raw) return ov::fail(invalid);
  std::string bytes = raw.value();
  if (!(bytes.size() == 42 && bytes.compare(0, 2, "Ed") == 0)) {
    // The whole key file: its second line is the key.
    auto lines = lines_of(bytes);
    if (lines.size() < 2 || lines[0].rfind("untrusted comment:", 0) != 0) return ov::fail(invalid);
    auto line = decode_base64(lines[1]);
    if (!line) return ov::fail(invalid);
    // Replaces the text that `lines` points into, so the lines must not be used after this.
    bytes = line.value();
  }
  if (bytes.size() != 42 || bytes.compare(0, 2, "Ed") != 0) return ov::fail(invalid);
  PublicKey key;
  std::copy(bytes.begin() + 2, bytes.begin() + 10, key.key_id.begin());
  std::copy(bytes.begin() + 10, bytes.end(), key.key.begin());
  return key;
}

// Expects four lines: an untrusted comment, the signature, the trusted comment and the global
// signature. Further lines are ignored.
ov::Result<Signature> parse_signature(std::string_view text) {
  const std::string invalid = "The update's signature is not in the expected form.";
  auto lines = lines_of(text);
  if (lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0 || lines[2].rfind(kTrustedPrefix, 0) != 0)
    return ov::fail(invalid);
  auto head = decode_base64(lines[1]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (!head || head.value().size() != 74) return ov::fail(invalid);
  const std::string& h = head.value();
  Signature sig;
  // "ED" means that the hash of the file was signed, "Ed" that the file itself was; verify_file
  // chooses its way by this.
  if (h.compare(0, 2, "ED") == 0) sig.prehashed = true;
  else if (h.compare(0, 2, "Ed") == 0) sig.prehashed = false;
  else return ov::fail(invalid);
  std::copy(h.begin() + 2, h.begin() + 10, sig.key_id.begin());
  std::copy(h.begin() + 10, h.end(), sig.signature.begin());
  // Kept as it stands, without trimming, because these exact bytes are part of the signed message.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global.value().size() != 64) return ov::fail(invalid);
  std::copy(global.value().begin(), global.value().end(), sig.global_signature.begin());
  return sig;
}

// The global signature covers the 64 signature bytes followed by the comment, which ties the
// comment to this one signature: it cannot be moved to another file's. The key ids are compared
// first, so that a different key is reported as such and not as a bad signature.
ov::Status verify_trusted_comment(const Signature& sig, const PublicKey& key) {
  if (!sodium_ready()) return ov::fail("the signature library could not start");
  if (sig.key_id != key.key_id) return ov::fail(kWrongKey);
  std::vector<unsigned char> message(sig.signature.begin(), sig.signature.end());
  message.insert(message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), message.data(), message.size(), key.key.data()) != 0)
    return ov::fail(kBadSignature);
  return ov::done();
}

ov::Status verify_file(const std::filesystem::path& file, const Signature& sig, const PublicKey& key) {
  // Also makes sure that libsodium has started, which the calls below need.
  if (auto comment = verify_trusted_comment(sig, key); !comment) return comment;
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!in) return ov::fail("The downloaded update could not be read.");
  std::vector<unsigned char> buf(1 << 16);
  std::vector<unsigned char> whole;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), in.get())) > 0) {
    // A prehashed signature needs only one buffer of memory whatever the file's size; the other
    // form has to hold the whole file, since it is checked over all bytes at once.
    if (sig.prehashed) crypto_generichash_update(&state, buf.data(), n);
    else whole.insert(whole.end(), buf.begin(), buf.begin() + n);
  }
  // fread answers 0 both at the end and on an error; without this check a read error would be
  // reported as a bad signature.
  if (std::ferror(in.get())) return ov::fail("The downloaded update could not be read.");
  int bad;
  if (sig.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, digest, sizeof digest);
    bad = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data());
  } else {
    bad = crypto_sign_verify_detached(sig.signature.data(), whole.data(), whole.size(), key.key.data());
  }
  if (bad != 0) return ov::fail(kBadSignature);
  return ov::done();
}

// Finds the first "name:value" among the parts separated by blanks or tabs. In "timestamp:17
// file:a.tar" the name "file" gives "a.tar", while a part "files:x" does not match because an "s"
// stands where the colon must be. A value cannot contain blanks, and "file:" gives an empty
// string, not nullopt.
std::optional<std::string> trusted_field(const Signature& sig, std::string_view name) {
  std::string_view c = sig.trusted_comment;
  size_t i = 0;
  while (i < c.size()) {
    while (i < c.size() && (c[i] == ' ' || c[i] == '\t')) ++i;
    size_t end = i;
    while (end < c.size() && c[end] != ' ' && c[end] != '\t') ++end;
    std::string_view token = c.substr(i, end - i);
    if (token.size() > name.size() && token.substr(0, name.size()) == name && token[name.size()] == ':')
      return std::string(token.substr(name.size() + 1));
    i = end;
  }
  return std::nullopt;
}

}  // namespace ov::update
