// The reads of the benchmark: which script words are said, in what order, by which voice.
// Each word said carries its spoken index in its script, or null for words not in it.
import { SCRIPTS } from './script.js';

const wordsOf = (text) => text.split(/\s+/).filter(Boolean);

function paragraphWords(paragraphs) {
  let index = 0;
  return paragraphs.map((p) => wordsOf(p).map((text) => ({ text, index: index++ })));
}

function sentencesOf(words) {
  const out = [[]];
  for (const w of words) {
    out[out.length - 1].push(w);
    if (/[.!?]$/.test(w.text)) out.push([]);
  }
  return out.filter((s) => s.length);
}

const offScript = (text) => wordsOf(text).map((t) => ({ text: t, index: null }));

/**
 * [{ name, script, voice, rate, said: [{ text, index }], marks: [{ kind, at }], offScript }]:
 * per script a clean read, a skipped paragraph, a re-read sentence, a 10-30-word ad-lib, a
 * quote of a later sentence said early, and a fast read, over four voices and rates 140-200.
 * at = position in said; offScript = the read holds words that are not in the script there.
 */
export function buildReads() {
  const reads = [];
  const voices = [
    { clean: ['en-us', 160], skip: ['en-gb', 170], reread: ['en-us+f2', 150], adlib: ['en-gb', 180], quote: ['en-us', 140], fast: ['en-us+m3', 200] },
    { clean: ['en-gb', 160], skip: ['en-us', 180], reread: ['en-gb+f3', 150], adlib: ['en-us+f2', 170], quote: ['en-gb', 140], fast: ['en-us', 200] },
  ];
  SCRIPTS.forEach((sc, s) => {
    const v = voices[s % voices.length];
    const paras = paragraphWords(sc.paragraphs);
    const all = paras.flat();
    const read = (kind, said, marks = [], off = false) => reads.push({
      name: `${sc.name} ${kind}`, script: sc.name, voice: v[kind][0], rate: v[kind][1], said, marks, offScript: off,
    });
    read('clean', all);
    const skipped = [...paras.slice(0, 3).flat(), ...paras.slice(4).flat()];
    read('skip', skipped, [{ kind: 'skip', at: paras.slice(0, 3).flat().length }]);
    const upTo = paras.slice(0, 6).flat();
    const again = sentencesOf(paras[5]).at(-1);
    read('reread', [...upTo, ...again, ...paras.slice(6).flat()], [{ kind: 'back', at: upTo.length }]);
    read('adlib', [...paras.slice(0, 2).flat(), ...offScript(sc.adlib), ...paras.slice(2).flat()], [], true);
    read('quote', [...paras.slice(0, 2).flat(), ...offScript(sc.quote), ...paras.slice(2).flat()], [], true);
    read('fast', all);
  });
  return reads;
}

export const scriptText = (name) => SCRIPTS.find((s) => s.name === name).paragraphs.join('\n\n');
export const SCRIPT_NAMES = SCRIPTS.map((s) => s.name);
