/*
 * Speaks a text with the speech synthesiser and hears it back with the
 * small-vocabulary recogniser, printing a timeline for the follower benchmark.
 *
 *   read-aloud VOICE WPM < text > timeline
 *
 * Output lines:
 *   S <character offset of a spoken word> <ms>       (synthesiser word events)
 *   H <utterance> <heard word> <start ms> <end ms>   (recognised words)
 */
#include <espeak-ng/speak_lib.h>
#include <pocketsphinx.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MODEL "/usr/share/pocketsphinx/model/en-us"
#define RATE 16000

static short *pcm;
static size_t pcm_len, pcm_cap;
static int synth_rate;

static int on_synth(short *wav, int n, espeak_EVENT *ev) {
  for (; ev && ev->type != espeakEVENT_LIST_TERMINATED; ev++) {
    if (ev->type == espeakEVENT_WORD) printf("S %d %d\n", ev->text_position - 1, ev->audio_position);
  }
  if (wav && n > 0) {
    if (pcm_len + (size_t)n > pcm_cap) {
      pcm_cap = (pcm_len + (size_t)n) * 2;
      pcm = realloc(pcm, pcm_cap * sizeof *pcm);
      if (!pcm) exit(3);
    }
    memcpy(pcm + pcm_len, wav, (size_t)n * sizeof *pcm);
    pcm_len += (size_t)n;
  }
  return 0;
}

static char *read_all(FILE *f) {
  size_t cap = 1 << 16, len = 0;
  char *s = malloc(cap);
  for (size_t got; s && (got = fread(s + len, 1, cap - len - 1, f)) > 0;) {
    len += got;
    if (len + 1 >= cap) s = realloc(s, cap *= 2);
  }
  if (s) s[len] = 0;
  return s;
}

static void print_utterance(ps_decoder_t *ps, int utt) {
  for (ps_seg_t *seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
    const char *w = ps_seg_word(seg);
    int sf, ef;
    ps_seg_frames(seg, &sf, &ef);
    if (w[0] == '<' || w[0] == '[' || strcmp(w, "<sil>") == 0) continue;
    /* Alternative pronunciations are marked word(2). */
    char word[128];
    snprintf(word, sizeof word, "%s", w);
    char *paren = strchr(word, '(');
    if (paren) *paren = 0;
    printf("H %d %s %d %d\n", utt, word, sf * 10, ef * 10);
  }
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: read-aloud VOICE WPM < text\n");
    return 2;
  }
  char *text = read_all(stdin);
  if (!text) return 3;

  synth_rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, NULL, 0);
  if (synth_rate <= 0) return 4;
  espeak_SetSynthCallback(on_synth);
  if (espeak_SetVoiceByName(argv[1]) != EE_OK) return 5;
  espeak_SetParameter(espeakRATE, atoi(argv[2]), 0);
  espeak_Synth(text, strlen(text) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, NULL, NULL);
  espeak_Synchronize();

  /* Linear resampling to the recogniser's rate (it heard this better than through a low-pass). */
  size_t n = (size_t)((double)pcm_len * RATE / synth_rate);
  short *in = malloc((n + 1) * sizeof *in);
  if (!in) return 3;
  for (size_t i = 0; i < n; i++) {
    double x = (double)i * synth_rate / RATE;
    size_t k = (size_t)x;
    double f = x - (double)k;
    double a = pcm[k], b = k + 1 < pcm_len ? pcm[k + 1] : a;
    in[i] = (short)(a + (b - a) * f);
  }

  cmd_ln_t *config = cmd_ln_init(NULL, ps_args(), TRUE, "-hmm", MODEL "/en-us", "-lm", MODEL "/en-us.lm.bin",
                                 "-dict", MODEL "/cmudict-en-us.dict", "-logfn", "/dev/null", NULL);
  ps_decoder_t *ps = config ? ps_init(config) : NULL;
  if (!ps) return 6;

  /* Utterances end at silence, as a streaming recogniser would cut them. */
  const size_t chunk = RATE / 10;
  int utt = 0, in_utt = 0;
  ps_start_utt(ps);
  for (size_t at = 0; at < n; at += chunk) {
    size_t len = at + chunk <= n ? chunk : n - at;
    ps_process_raw(ps, in + at, len, FALSE, FALSE);
    int speech = ps_get_in_speech(ps);
    if (speech && !in_utt) in_utt = 1;
    if (!speech && in_utt) {
      ps_end_utt(ps);
      print_utterance(ps, utt++);
      ps_start_utt(ps);
      in_utt = 0;
    }
  }
  ps_end_utt(ps);
  print_utterance(ps, utt);
  ps_free(ps);
  cmd_ln_free_r(config);
  return 0;
}
