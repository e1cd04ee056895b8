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

/** The lengths of the skips inside a paragraph, in words. */
export const INSIDE_SKIPS = [20, 70, 150];

const offScript = (text) => wordsOf(text).map((t) => ({ text: t, index: null }));

/**
 * [{ name, script, voice, rate, said: [{ text, index }], marks: [{ kind, at }], offScript, tailS }]:
 * per script and synthesiser a clean read, a skipped paragraph, a re-read sentence, a 10-30-word
 * ad-lib, a quote of a later sentence said early, a fast read and three skips inside a paragraph
 * (20, 70, 150 words), over espeak-ng's formant voices
 * and flite's voices built from recordings of people at 140-210 words a minute; and per
 * synthesiser a read that stops in the middle of a sentence and stays silent (tailS seconds).
 * at = position in said; offScript = the read holds words that are not in the script there.
 */
export function buildReads() {
  const reads = [];
  const families = [
    [
      { clean: ['en-us', 160], skip: ['en-gb', 170], reread: ['en-us+f2', 150], adlib: ['en-gb', 180], quote: ['en-us', 140], fast: ['en-us+m3', 200] },
      { clean: ['en-gb', 160], skip: ['en-us', 180], reread: ['en-gb+f3', 150], adlib: ['en-us+f2', 170], quote: ['en-gb', 140], fast: ['en-us', 200] },
    ],
    [
      { clean: ['flite-slt', 160], skip: ['flite-rms', 170], reread: ['flite-awb', 150], adlib: ['flite-slt', 180], quote: ['flite-rms', 140], fast: ['flite-kal16', 200] },
      { clean: ['flite-awb', 160], skip: ['flite-slt', 180], reread: ['flite-kal16', 150], adlib: ['flite-rms', 170], quote: ['flite-awb', 140], fast: ['flite-slt', 210] },
    ],
  ];
  families.forEach((voices, fam) => SCRIPTS.forEach((sc, s) => {
    const v = voices[s % voices.length];
    const paras = paragraphWords(sc.paragraphs);
    const all = paras.flat();
    const tag = fam ? ' flite' : '';
    const read = (kind, said, marks = [], off = false, extra = {}) => reads.push({
      name: `${sc.name} ${kind}${tag}`, script: sc.name, voice: v[kind][0], rate: v[kind][1], said, marks, offScript: off, ...extra,
    });
    read('clean', all);
    const skipped = [...paras.slice(0, 3).flat(), ...paras.slice(4).flat()];
    read('skip', skipped, [{ kind: 'skip', at: paras.slice(0, 3).flat().length }]);
    // Skips of 20, 70 and 150 words from the 20th word of the fifth paragraph, landing inside a
    // paragraph too, then read on to the end of the eighth.
    const from = paras[4][20].index;
    const upToEighth = paras.slice(0, 8).flat();
    for (const length of INSIDE_SKIPS) {
      reads.push({
        name: `${sc.name} skip${length}${tag}`, script: sc.name, voice: v.skip[0], rate: v.skip[1],
        said: [...all.slice(0, from), ...upToEighth.slice(from + length)], marks: [{ kind: 'skip', at: from, length }], offScript: false,
      });
    }
    const upTo = paras.slice(0, 6).flat();
    const again = sentencesOf(paras[5]).at(-1);
    read('reread', [...upTo, ...again, ...paras.slice(6).flat()], [{ kind: 'back', at: upTo.length }]);
    read('adlib', [...paras.slice(0, 2).flat(), ...offScript(sc.adlib), ...paras.slice(2).flat()], [], true);
    read('quote', [...paras.slice(0, 2).flat(), ...offScript(sc.quote), ...paras.slice(2).flat()], [], true);
    read('fast', all);
    if (s === 1) {
      // Two paragraphs and the first half of the third's second sentence, then 4 s of silence.
      const second = sentencesOf(paras[2])[1];
      const said = [...paras.slice(0, 2).flat(), ...sentencesOf(paras[2])[0], ...second.slice(0, Math.ceil(second.length / 2))];
      reads.push({ name: `${sc.name} stop${tag}`, script: sc.name, voice: v.clean[0], rate: v.clean[1], said, marks: [], offScript: false, stop: true, tailS: 4 });
    }
  }));
  return reads;
}

export const scriptText = (name) => SCRIPTS.find((s) => s.name === name).paragraphs.join('\n\n');
export const SCRIPT_NAMES = SCRIPTS.map((s) => s.name);
