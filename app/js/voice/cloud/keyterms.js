// Keyterms: the script's names and rare words near the reader, sent with every cloud
// connection so the recogniser keeps their spelling. DOM-free.

const KEYTERM_MAX = 50;
const KEYTERM_TOKEN_BUDGET = 400;
const KT_RARE_MIN = 9;
const KT_RARE_TERMS = 12;
const KT_AHEAD_WORDS = 200;
const KT_BEHIND_WORDS = 80;
const KT_NEARBY_WORDS = 1200;
const KT_REFRESH_WORDS = 800;
export const KT_MIN_INTERVAL_MS = 30000;
export const KT_RATE_WAIT_MS = 300000;
export const KT_ADMIT_MS = 8000;
export const KT_PREV_GRACE_MS = 4000;
export const KT_MAX_FAILED = 3;
const PHRASE_MAX = 4;

const VOCAB_STOP = new Set(('the this that these those there their they them then than and but for nor yet so if when where what who why how which while because since although though now here also according until with without about above after again against all almost along already always among another any are around been before being both came come could did does done down during each even every first from further great had has have having his her hers out over said same should some such take through today tomorrow yesterday under upon very were would your youre theyre finally frankly later next once only other essentially mr mrs dr saint good evening morning tonight thanks thank welcome hello please let lets its it we you our i a').split(' '));

const KT_COMMON_LONG = new Set(('attention available beautiful christmas classroom collection community condition conversation description development different difficult direction discussion education effective encourage everybody excellent experience expression favourite generation government important individual information interview materials meanwhile membership necessary neighbour operation operations opportunity organization organisation ourselves paragraph particular performance political potential president professional questions recognize recognise recommend reference relationship responsible restaurant resources september situation sometimes somewhere statement structure subscribe successful technology telephone understand university wonderful yourselves afternoon afternoons anniversary breakfast celebrate challenge character chocolate conference confident connection difference dangerous downstairs electrical emergency equipment everywhere expensive fantastic financial forgotten furniture gentlemen happiness hamburger highlights household impossible incredible insurance knowledge landscape microphone milestone newspaper overnight passenger permission permissions photograph practical principal sandwiches seventeen spaghetti strawberry temperature thousands throughout traditional transport treatment twentieth vegetables wednesday yesterday mountains sentences invisible').split(' '));

const ACRONYM = /^(?=.*\p{Lu})[\p{Lu}\p{Nd}]{2,6}$/u;
const MIXED = /^\p{L}*\p{Ll}\p{Lu}[\p{L}\p{Nd}]*$/u;
const CAPITALISED = /^(?:\p{Lu}[\p{Ll}\p{M}'’.-]*[\p{L}\p{M}]|\p{Lu}[\p{L}\p{M}'’]*-\p{Lu}[\p{L}\p{M}'’-]*)$/u;
const INITIAL = /^\p{Lu}\p{M}?\.?$/u;
const CLOSERS = `"'”’)\\]`;
const SENTENCE_END = new RegExp(`[.!?:;][${CLOSERS}]*$`, 'u');
const PHRASE_END = new RegExp(`[.!?:;,][${CLOSERS}]*$`, 'u');

export function termShape(word) {
  if (!word) return 'none';
  if (ACRONYM.test(word)) return 'acronym';
  if (MIXED.test(word)) return 'mixed';
  if (CAPITALISED.test(word) && word.length >= 2) return 'capitalised';
  return 'none';
}

export function estimateTokens(term) {
  let n = 0;
  for (const w of String(term).split(' ')) if (w) n += Math.max(1, Math.ceil(w.length / 3));
  return n;
}

export function budgetKeyterms(candidates) {
  const out = [];
  let total = 0;
  for (const term of candidates) {
    if (out.length >= KEYTERM_MAX) break;
    if (!term) continue;
    const cost = estimateTokens(term);
    if (total + cost > KEYTERM_TOKEN_BUDGET) continue;
    total += cost;
    out.push(term);
  }
  return out;
}

function stripWord(raw) {
  return raw.replace(/^[^\p{L}\p{Nd}]+/u, '').replace(/[^\p{L}\p{Nd}'’]+$/u, '');
}

export function buildVocabFromText(text) {
  const raws = String(text || '').replace(/\n+/g, ' . ').split(/\s+/).filter(Boolean);
  const words = raws.map(stripWord);
  // The dot of an initial before a name ("John F. Kennedy") ends nothing.
  const initialDot = (i) => /^\p{Lu}\p{M}?\.$/u.test(raws[i]) && i + 1 < raws.length && termShape(words[i + 1]) !== 'none';
  const endsSentence = raws.map((r, i) => SENTENCE_END.test(r) && !initialDot(i));
  const endsPhrase = raws.map((r, i) => PHRASE_END.test(r) && !initialDot(i));
  const startsSentence = (i) => i === 0 || endsSentence[i - 1];
  const usable = (w) => termShape(w) !== 'none' && !VOCAB_STOP.has(w.toLowerCase());
  const midSentence = new Set();
  words.forEach((w, i) => {
    if (!startsSentence(i) && termShape(w) === 'capitalised') midSentence.add(w.toLowerCase());
  });
  const kept = new Set();
  const terms = [];
  let i = 0;
  while (i < words.length) {
    const w = words[i];
    const shaped = usable(w);
    const opener = shaped && termShape(w) === 'capitalised' && startsSentence(i) && !midSentence.has(w.toLowerCase());
    const nextUsable = i + 1 < words.length && usable(words[i + 1]);
    if (!shaped || (opener && !nextUsable)) {
      i++;
      continue;
    }
    const phrase = [w];
    let j = i;
    while (phrase.length < PHRASE_MAX && !endsPhrase[j] && j + 1 < words.length) {
      const next = words[j + 1];
      const initialJoins = INITIAL.test(next) && !endsPhrase[j + 1] && j + 2 < words.length && termShape(words[j + 2]) !== 'none';
      if (usable(next) || initialJoins) {
        phrase.push(next);
        j++;
      } else break;
    }
    const term = phrase.join(' ');
    const key = term.toLowerCase();
    if (!kept.has(key)) {
      kept.add(key);
      terms.push(term);
    }
    i = j + 1;
  }
  return budgetKeyterms(terms);
}

function withoutParentheses(text) {
  let s = String(text || '');
  for (;;) {
    const next = s.replace(/\([^()]*\)/g, ' ');
    if (next === s) return s;
    s = next;
  }
}

export function rareTermsFromText(text) {
  const out = [];
  for (const raw of withoutParentheses(text).split(/\s+/)) {
    const w = raw.replace(/^\P{L}+/u, '').replace(/\P{L}+$/u, '');
    if (w.length < KT_RARE_MIN || !/^\p{Ll}+$/u.test(w)) continue;
    if (/(?:ing|ings|ed|ly)$/.test(w) || out.includes(w) || KT_COMMON_LONG.has(w) || VOCAB_STOP.has(w)) continue;
    out.push(w);
    if (out.length >= KT_RARE_TERMS) break;
  }
  return out;
}

export function mergeKeyterms(...lists) {
  const seen = new Set();
  const out = [];
  for (const list of lists) {
    for (const term of list || []) {
      const key = String(term).toLowerCase();
      if (!term || seen.has(key)) continue;
      seen.add(key);
      out.push(term);
    }
  }
  return budgetKeyterms(out);
}

// words: the reader words ({raw, paren, para}), text: the script's plain text.
export function buildContextVocab({ words, currentIdx, text }) {
  const whole = String(text || '');
  if (!words || !words.length) return mergeKeyterms(buildVocabFromText(whole), rareTermsFromText(whole));
  const range = (from, to) => {
    let out = '';
    let block;
    const last = Math.min(words.length - 1, to);
    for (let i = Math.max(0, from); i <= last; i++) {
      const w = words[i];
      if (!w || w.paren) continue;
      if (out) out += w.para !== block ? '\n' : ' ';
      out += w.raw;
      block = w.para;
    }
    return out;
  };
  const ahead = range(currentIdx, currentIdx + KT_AHEAD_WORDS);
  const nearby = range(currentIdx - KT_BEHIND_WORDS, currentIdx + KT_NEARBY_WORDS);
  return mergeKeyterms(
    buildVocabFromText(ahead), buildVocabFromText(nearby),
    rareTermsFromText(ahead), rareTermsFromText(nearby),
    buildVocabFromText(whole), rareTermsFromText(whole),
  );
}

// The refresh is due once the reader is far enough past the anchor and the last open is old enough.
export function refreshDue({ position, anchor, lastOpenAt, now }) {
  return position - anchor >= KT_REFRESH_WORDS && now - lastOpenAt >= KT_MIN_INTERVAL_MS;
}

// The script text near the reader that a relay on this computer builds its language model
// from: the written words of the nearby range (the keyterms' own), stage directions left
// out, single spaces between words.
export function passageText({ words, currentIdx }) {
  if (!words || !words.length) return '';
  const at = Math.max(0, Math.min(words.length - 1, Math.trunc(Number(currentIdx) || 0)));
  const last = Math.min(words.length - 1, at + KT_NEARBY_WORDS);
  const out = [];
  for (let i = Math.max(0, at - KT_BEHIND_WORDS); i <= last; i++) {
    const w = words[i];
    if (!w || w.paren) continue;
    const text = String(w.raw || '').replace(/\s+/g, ' ').trim();
    if (text) out.push(text);
  }
  return out.join(' ');
}
