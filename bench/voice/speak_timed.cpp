// Speaks a text with espeak-ng and writes the audio (raw 16-bit mono at the synthesiser's rate)
// and, on standard output, one line per word: character offset, length, start in milliseconds.
//
//   voice_speaker VOICE RATE TEXT_FILE OUT_RAW
#include <espeak-ng/speak_lib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

FILE* g_out = nullptr;

int on_synth(short* wav, int count, espeak_EVENT* events) {
  if (wav && count > 0) std::fwrite(wav, sizeof(short), static_cast<size_t>(count), g_out);
  for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e)
    if (e->type == espeakEVENT_WORD) std::printf("%d %d %d\n", e->text_position - 1, e->length, e->audio_position);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: voice_speaker VOICE RATE TEXT_FILE OUT_RAW\n");
    return 2;
  }
  std::ifstream in(argv[3]);
  std::stringstream text;
  text << in.rdbuf();
  g_out = std::fopen(argv[4], "wb");
  if (!g_out) return 1;
  int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 500, nullptr, 0);
  if (rate <= 0 || espeak_SetVoiceByName(argv[1]) != EE_OK) {
    std::fprintf(stderr, "voice_speaker: espeak-ng could not start with voice %s\n", argv[1]);
    return 1;
  }
  espeak_SetParameter(espeakRATE, std::atoi(argv[2]), 0);
  espeak_SetSynthCallback(on_synth);
  std::string s = text.str();
  std::fprintf(stderr, "rate %d\n", rate);
  espeak_Synth(s.c_str(), s.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  espeak_Synchronize();
  espeak_Terminate();
  std::fclose(g_out);
  return 0;
}
