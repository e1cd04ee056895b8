// The reads of the benchmark: which script words are said, in what order, by which voice.
// Each word said carries its spoken index in the script, or null for words not in it.
import { AD_LIB, PARAGRAPHS } from './script.js';

const wordsOf = (text) => text.split(/\s+/).filter(Boolean);

function paragraphWords() {
  let index = 0;
  return PARAGRAPHS.map((p) => wordsOf(p).map((text) => ({ text, index: index++ })));
}

function sentencesOf(words) {
  const out = [[]];
  for (const w of words) {
    out[out.length - 1].push(w);
    if (/[.!?]$/.test(w.text)) out.push([]);
  }
  return out.filter((s) => s.length);
}

/** [{ name, voice, rate, said: [{ text, index }], marks: [{ kind, at }] }]; at = position in said. */
export function buildReads({ voiceA = 'en-us+f2', voiceB = 'en-us', rate = 160, fastRate = 200 } = {}) {
  const paras = paragraphWords();
  const all = paras.flat();
  const reads = [];
  reads.push({ name: 'clean', voice: voiceA, rate, said: all, marks: [] });

  const skipped = [...paras[0], ...paras[1], ...paras.slice(3).flat()];
  reads.push({ name: 'skipped paragraph', voice: voiceA, rate, said: skipped, marks: [{ kind: 'skip', at: paras[0].length + paras[1].length }] });

  const adlib = wordsOf(AD_LIB).map((text) => ({ text, index: null }));
  const withAdlib = [...paras[0], ...paras[1], ...adlib, ...paras.slice(2).flat()];
  reads.push({ name: 'ad-lib', voice: voiceA, rate, said: withAdlib, marks: [] });

  const again = sentencesOf(paras[3]).at(-1);
  const reread = [...paras.slice(0, 4).flat(), ...again, ...paras.slice(4).flat()];
  reads.push({ name: 're-read', voice: voiceA, rate, said: reread, marks: [{ kind: 'back', at: paras.slice(0, 4).flat().length }] });

  reads.push({ name: `voice ${voiceB}`, voice: voiceB, rate, said: all, marks: [] });
  reads.push({ name: `rate ${fastRate}`, voice: voiceA, rate: fastRate, said: all, marks: [] });
  return reads;
}

export const SCRIPT_TEXT = PARAGRAPHS.join('\n\n');
