/*
 * Checks the relay's text inputs and outputs with literal values. Incoming text is either a base64
 * audio frame or a JSON configuration, and the tests pin down how each parser rejects what is not
 * its own. Outgoing messages are parsed back as JSON and compared by field. The last tests cover
 * guessing phones from spelling and deriving a non-rhotic variant from a phone string.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <nlohmann/json.hpp>
#include <cstring>
#include <string>

#include "relay/audio_frame.h"
#include "relay/grapheme_phones.h"
#include "relay/protocol_messages.h"

namespace {

std::string b64(const std::string& bytes) {
  // The macro's length includes the terminating NUL, so the string is cut back to its text length
  // afterwards; otherwise a zero byte would end the encoded text.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

TEST(AudioFrame, LittleEndianSignedSamples) {
  // The explicit length 8 is needed because the literal contains zero bytes. Low byte first, 01 00
  // is 1, FF FF is -1, 00 80 is -32768 and FF 7F is 32767.
  auto samples = relay::decode_audio_frame(b64(std::string("\x01\x00\xff\xff\x00\x80\xff\x7f", 8)));
  ASSERT_TRUE(samples) << samples.error();
  EXPECT_EQ(samples.value(), (std::vector<int16_t>{1, -1, -32768, 32767}));
}

TEST(AudioFrame, GarbageIsAnErrorNotAFrame) {
  // Samples take two bytes, so the three bytes of "abc" cannot form a frame. The last row is 64
  // bytes, or 32 samples, over the limit.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not base64", "!!!!"},
      {"json", R"({"type":"kv_config"})"},
      {"odd byte count", b64("abc")},
      {"too long", b64(std::string(relay::kMaxFrameSamples * 2 + 64, 'x'))},
  };
  for (const auto& c : cases) EXPECT_FALSE(relay::decode_audio_frame(c.text)) << c.name;
}

TEST(StreamConfig, KeytermsAreTakenWithinThePagesBudget) {
  auto config = relay::parse_config(R"({"type":"kv_config","keyterms":["Kelvara","",3,"Ana Dunmore"]})");
  // There are two layers: the outer value says whether the text is a configuration at all, the
  // inner one whether it was accepted. Empty and non-text terms are skipped without refusing the
  // rest.
  ASSERT_TRUE(config && *config);
  EXPECT_EQ(config->value().keyterms, (std::vector<std::string>{"Kelvara", "Ana Dunmore"}));

  nlohmann::json many = {{"type", "kv_config"}, {"keyterms", nlohmann::json::array()}};
  for (int i = 0; i < 60; ++i) many["keyterms"].push_back("Na" + std::to_string(i));
  EXPECT_EQ(relay::parse_config(many.dump())->value().keyterms.size(), relay::kMaxKeyterms);

  // 100 words of 12 letters cost 4 each: the 400 budget allows 100 such terms only if the count did not stop first.
  nlohmann::json long_terms = {{"type", "kv_config"}, {"keyterms", nlohmann::json::array()}};
  // At three letters a token, 300 letters cost 100, so four terms use up the budget of 400
  // exactly.
  for (int i = 0; i < 4; ++i) long_terms["keyterms"].push_back(std::string(300, 'a'));  // 100 tokens each
  long_terms["keyterms"].push_back("Zed");
  auto budgeted = relay::parse_config(long_terms.dump());
  EXPECT_EQ(budgeted->value().keyterms.size(), 4u) << "four 100-token terms fill the budget; the fifth no longer fits";

  // An empty outer value means "not a configuration", which leaves the text free to be read as
  // audio.
  EXPECT_FALSE(relay::parse_config("AAAA"));
  EXPECT_FALSE(relay::parse_config(R"({"type":"other"})"));
  EXPECT_TRUE(relay::parse_config(R"({"type":"kv_config"})"));
}

// Gives n words of one letter, so 2,001 words take only 4,001 bytes and cannot trip the 32 KiB
// limit first.
std::string words(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i ? " w" : "w";
  return out;
}

TEST(StreamConfig, PassagesAreTakenOrRefusedWithAReason) {
  // Builds a valid message around one passage. Rows with broken JSON or invalid UTF-8 are written
  // by hand, because dump cannot produce them.
  auto with = [](nlohmann::json passage) {
    return nlohmann::json{{"type", "kv_config"}, {"keyterms", {"Kelvara"}}, {"passage", passage}}.dump();
  };
  struct Case {
    const char* name;
    std::string message;
    // A fragment that must occur in the error text.
    const char* refusal;  // nullptr: taken
  } cases[] = {
      {"plain words", with("Good evening, Kelvara. Welcome back!"), nullptr},
      {"letters of other scripts", with("Caf\u00e9 Zo\u00eb na\u00efve \u00fcber \u05e9\u05dc\u05d5\u05dd"), nullptr},
      {"empty", with(""), nullptr},
      {"2,000 words", with(words(2000)), nullptr},
      {"32 KiB", with(std::string(32 * 1024, 'a')), nullptr},
      {"a number", with(42), "not text"},
      {"a list", with({"a", "b"}), "not text"},
      {"null", with(nullptr), "not text"},
      {"a line feed", with("one\ntwo"), "control character"},
      {"a tab", with("one\ttwo"), "control character"},
      {"a NUL", with(std::string("one\0two", 7)), "control character"},
      {"a C1 control", with("one\u0085two"), "control character"},
      {"DEL", with("one\x7ftwo"), "control character"},
      {"2,001 words", with(words(2001)), "more than 2,000 words"},
      {"one byte over 32 KiB", with(std::string(32 * 1024 + 1, 'a')), "longer than 32 KiB"},
      {"a lone surrogate", R"({"type":"kv_config","passage":"a \ud800 b"})", "not valid JSON"},
      {"bytes that are not UTF-8", std::string(R"({"type":"kv_config","passage":"a )") + "\xff\xfe" + R"( b"})", "not valid JSON"},
      {"a cut-off message", R"({"type":"kv_config","passage":"a b)", "not valid JSON"},
  };
  for (const auto& c : cases) {
    auto config = relay::parse_config(c.message);
    // Even a cut-off message must count as a configuration, so that the sender gets a reason
    // instead of having it treated as bad audio.
    ASSERT_TRUE(config) << c.name << ": a configuration, not audio";
    if (!c.refusal) {
      ASSERT_TRUE(*config) << c.name << ": " << config->error();
      EXPECT_EQ(config->value().keyterms, std::vector<std::string>{"Kelvara"}) << c.name;
      EXPECT_EQ(config->value().passage, nlohmann::json::parse(c.message)["passage"].get<std::string>()) << c.name;
    } else {
      ASSERT_FALSE(*config) << c.name << " was taken";
      EXPECT_NE(config->error().find(c.refusal), std::string::npos) << c.name << ": " << config->error();
      EXPECT_EQ(config->error().find("Kelvara"), std::string::npos) << "a refusal never repeats the text";
    }
  }
  EXPECT_TRUE(relay::parse_config(R"({"type":"kv_config","keyterms":[]})")->value().passage.empty());
}

TEST(Messages, ResultsCarryWhatTheIntakeReads) {
  relay::Hypothesis h;
  h.is_final = true;
  h.start = 1.5;
  h.duration = 0.75;
  h.confidence = 0.8;
  // The fields are the word, its punctuated form, start, end and confidence. The transcript
  // prefers the punctuated form and falls back to the plain word when that is empty, giving "hello
  // Kelvara".
  h.words = {{"hello", "", 1.6, 1.9, 0.9}, {"kelvara", "Kelvara", 1.9, 2.2, 0.7}};
  auto msg = nlohmann::json::parse(relay::results_message(h, 1, 7));
  EXPECT_EQ(msg["type"], "Results");
  EXPECT_EQ(msg["is_final"], true);
  auto alt = msg["channel"]["alternatives"][0];
  EXPECT_EQ(alt["transcript"], "hello Kelvara");
  EXPECT_EQ(alt["words"][1]["word"], "kelvara");
  EXPECT_EQ(alt["words"][1]["punctuated_word"], "Kelvara");
  EXPECT_DOUBLE_EQ(alt["words"][0]["end"].get<double>(), 1.9);
  EXPECT_EQ(msg["_kv_latency"]["result"], 7);
  auto denied = nlohmann::json::parse(relay::denied_message("Voice token expired (x)"));
  EXPECT_EQ(denied["code"], 4001);
  EXPECT_EQ(denied["reason"], "Voice token expired (x)");
}

TEST(GraphemePhones, GuessesPlausiblePhones) {
  EXPECT_EQ(relay::guess_phones("kelvara"), "K EH L V AA R AH");
  EXPECT_EQ(relay::guess_phones("shipp"), "SH IH P");
  // C is soft before E and I, and the final E is silent. A digit, as in the next case, yields no
  // guess at all.
  EXPECT_EQ(relay::guess_phones("cecile"), "S EH S IH L");
  EXPECT_EQ(relay::guess_phones("x9"), "");
}

// An R after a vowel is dropped or becomes AH, while one before a vowel stays. An empty result
// means the variant would not differ from the input.
TEST(GraphemePhones, NonRhoticVariants) {
  EXPECT_EQ(relay::non_rhotic_phones("F AA R M ER Z"), "F AA M AH Z");  // farmers
  EXPECT_EQ(relay::non_rhotic_phones("Y IH R"), "Y IH AH");             // year
  EXPECT_EQ(relay::non_rhotic_phones("R IH V ER"), "R IH V AH");        // river: the first R stays
  EXPECT_EQ(relay::non_rhotic_phones("V EH R IY"), "");                 // very: said alike
  EXPECT_EQ(relay::non_rhotic_phones("L AE S T"), "L AA S T");          // last
  EXPECT_EQ(relay::non_rhotic_phones("DH AH"), "");
}

}  // namespace
