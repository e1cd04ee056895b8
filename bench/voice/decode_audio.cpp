// Decodes a read's kept audio through the relay's own recogniser, as fast as the CPU goes, and
// prints each result as a JSON line with the stream time it would have left the relay at.
//
//   voice_decoder PCM [--passage FILE] [--keyterm TEXT]... [--weight W] [--discount D] [--floor F]
//                     [--no-non-rhotic] [--arg NAME VALUE]...
//
// PCM: 16 kHz mono signed 16-bit little-endian. The audio goes in 100 ms frames, as the bench
// streams it; a result's "at" is the end of the frame that brought it plus the CPU time its
// frame took until then, which is when it would have left a relay that keeps up.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "relay/sphinx_recogniser.h"

namespace {

double thread_cpu_s() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: voice_decoder PCM [--passage FILE] [--keyterm TEXT]... [--weight W] [--discount D] [--floor F]\n"
               "                     [--no-non-rhotic] [--arg NAME VALUE]...\n");
  return 2;
}

nlohmann::json result_line(const relay::Hypothesis& h, double at) {
  nlohmann::json words = nlohmann::json::array();
  std::string transcript;
  for (const auto& w : h.words) {
    words.push_back({{"word", w.word}, {"start", w.start}, {"end", w.end}, {"confidence", w.confidence}});
    transcript += (transcript.empty() ? "" : " ") + (w.punctuated.empty() ? w.word : w.punctuated);
  }
  return {{"at", at}, {"is_final", h.is_final}, {"start", h.start}, {"duration", h.duration},
          {"transcript", transcript}, {"words", words}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string pcm_path = argv[1];
  relay::DecoderSettings settings;
  relay::ScriptContext script;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = arg == "--no-non-rhotic" ? "" : value();
    if (!v) return usage();
    if (arg == "--passage" && !read_file(v, script.passage)) {
      std::fprintf(stderr, "voice_decoder: cannot read %s\n", v);
      return 1;
    }
    if (arg == "--passage") continue;
    if (arg == "--keyterm") script.keyterms.emplace_back(v);
    else if (arg == "--weight") settings.passage_weight = std::strtof(v, nullptr);
    else if (arg == "--discount") settings.passage_shape.discount = std::strtod(v, nullptr);
    else if (arg == "--floor") settings.passage_shape.unigram_floor = std::strtod(v, nullptr);
    else if (arg == "--no-non-rhotic") settings.non_rhotic_variants = false;
    else if (arg == "--arg") {
      const char* second = value();
      if (!second) return usage();
      settings.decoder_args.emplace_back(v, second);
    } else {
      return usage();
    }
  }
  std::string pcm;
  if (!read_file(pcm_path, pcm)) {
    std::fprintf(stderr, "voice_decoder: cannot read %s\n", pcm_path.c_str());
    return 1;
  }
  auto factory = relay::sphinx_recogniser_factory(relay::kDefaultModelDir, settings);
  if (!factory) {
    std::fprintf(stderr, "voice_decoder: %s\n", factory.error().c_str());
    return 1;
  }
  auto made = factory.value()(script);
  if (!made) {
    std::fprintf(stderr, "voice_decoder: %s\n", made.error().c_str());
    return 1;
  }
  auto& recogniser = *made.value();
  std::vector<int16_t> samples(pcm.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(pcm[2 * i]) | (static_cast<uint8_t>(pcm[2 * i + 1]) << 8));

  constexpr size_t kChunk = 1600;
  double fed = 0, chunk_cpu = 0, cpu_total = 0;
  relay::HypothesisSink sink = [&](const relay::Hypothesis& h) {
    std::puts(result_line(h, fed + (thread_cpu_s() - chunk_cpu)).dump().c_str());
  };
  for (size_t at = 0; at < samples.size(); at += kChunk) {
    size_t n = std::min(kChunk, samples.size() - at);
    fed = static_cast<double>(at + n) / 16000;
    chunk_cpu = thread_cpu_s();
    recogniser.accept(samples.data() + at, n, sink);
    cpu_total += thread_cpu_s() - chunk_cpu;
  }
  chunk_cpu = thread_cpu_s();
  recogniser.finish(sink);
  cpu_total += thread_cpu_s() - chunk_cpu;
  std::printf("%s\n", nlohmann::json({{"cpu", cpu_total}, {"audio", static_cast<double>(samples.size()) / 16000}}).dump().c_str());
  return 0;
}
