/* Speaks a text with one of flite's voices (built from recordings of people) and writes the
 * audio (raw 16-bit mono at the voice's rate) and, on standard output, the sample rate and then
 * one line per whitespace token of the text: its index and its start in milliseconds.
 * The speaking rate is set by stretching the voice's durations so that the read lasts what
 * WPM words a minute take.
 *
 *   flite-speak VOICE WPM TEXT_FILE OUT_RAW       (VOICE: slt, awb, rms or kal16)
 */
#include <flite/flite.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

cst_voice *register_cmu_us_slt(const char *voxdir);
cst_voice *register_cmu_us_awb(const char *voxdir);
cst_voice *register_cmu_us_rms(const char *voxdir);
cst_voice *register_cmu_us_kal16(const char *voxdir);

static char *read_file(const char *name) {
  FILE *f = fopen(name, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  char *s = malloc((size_t)n + 1);
  if (!s || fread(s, 1, (size_t)n, f) != (size_t)n) {
    fclose(f);
    free(s);
    return NULL;
  }
  s[n] = 0;
  fclose(f);
  return s;
}

/* Seconds from the first word's start to the last word's end. */
static float spoken_span(cst_utterance *u) {
  cst_item *first = relation_head(utt_relation(u, "Word"));
  cst_item *last = relation_tail(utt_relation(u, "Word"));
  if (!first || !last) return 0;
  float a = ffeature_float(first, "R:SylStructure.daughter1.daughter1.R:Segment.p.end");
  float b = ffeature_float(last, "R:SylStructure.daughtern.daughtern.R:Segment.end");
  return b - a;
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: flite-speak VOICE WPM TEXT_FILE OUT_RAW\n");
    return 2;
  }
  char *text = read_file(argv[3]);
  if (!text) return 1;
  flite_init();
  cst_voice *v = !strcmp(argv[1], "slt") ? register_cmu_us_slt(NULL)
               : !strcmp(argv[1], "awb") ? register_cmu_us_awb(NULL)
               : !strcmp(argv[1], "rms") ? register_cmu_us_rms(NULL)
               : !strcmp(argv[1], "kal16") ? register_cmu_us_kal16(NULL) : NULL;
  if (!v) {
    fprintf(stderr, "flite-speak: no voice %s\n", argv[1]);
    return 1;
  }
  int tokens = 0;
  for (const char *p = text; *p;) {
    while (*p == ' ' || *p == '\n' || *p == '\t') p++;
    if (!*p) break;
    tokens++;
    while (*p && *p != ' ' && *p != '\n' && *p != '\t') p++;
  }
  /* Once at the voice's own pace, then stretched to the rate asked for. */
  cst_utterance *u = flite_synth_text(text, v);
  float want = tokens * 60.0f / (float)atof(argv[2]);
  float span = spoken_span(u);
  if (span > 0) {
    feat_set_float(v->features, "duration_stretch", want / span);
    delete_utterance(u);
    u = flite_synth_text(text, v);
  }
  cst_wave *w = utt_wave(u);
  FILE *out = fopen(argv[4], "wb");
  if (!out || !w) return 1;
  fwrite(w->samples, sizeof(short), (size_t)w->num_samples, out);
  fclose(out);
  printf("%d\n", w->sample_rate);
  int k = 0;
  float last = 0;
  for (cst_item *t = relation_head(utt_relation(u, "Token")); t; t = item_next(t), k++) {
    cst_item *word = item_daughter(item_as(t, "Token"));
    if (word) last = ffeature_float(item_as(word, "Word"), "R:SylStructure.daughter1.daughter1.R:Segment.p.end");
    printf("%d %d\n", k, (int)(last * 1000 + 0.5f));
  }
  delete_utterance(u);
  free(text);
  return 0;
}
