// What a script is made of before any of it is shown: its paragraphs (class, bullet, tokens)
// and one word record per word. The records of a long script are made a slice at a time, each in
// a task of its own, so that opening it keeps the page answering: making them (the readings of
// every word) is most of what an open costs, some 250-550 ms for 100,000 words in the program's
// web view.

import { canonForms } from '../voice/words/normalize.js';
import { matcherWord } from '../voice/words/matcher-words.js';
import { NON_READABLE_TAGS, READ_BLOCK_TAGS } from '../library/rich-text.js';
import { plainParagraphs, tokenizeRuns } from './tokens.js';

/** A script of more words than this has its records made in slices. */
export const SLICED_WORDS = 30000;
/** The words one slice makes records of. */
export const SLICE_WORDS = 8000;

const BLOCK_CLASS = { H1: 'blk-h1', H2: 'blk-h2', H3: 'blk-h3', H4: 'blk-h3', H5: 'blk-h3', H6: 'blk-h3', BLOCKQUOTE: 'blk-quote' };

// One paragraph of the plan: its class, whether it starts with a bullet and its tokens.
function planParagraph(plan, cls, bullet, tokens) {
  plan.push({ cls, bullet, tokens, rp: null, pp: null, idx: null, next: 0 });
}

function planRich(html) {
  const plan = [];
  const doc = new DOMParser().parseFromString(String(html), 'text/html');
  let runs = [];
  const flush = (ctx) => {
    const tokens = tokenizeRuns(runs);
    runs = [];
    if (!tokens.length) return;
    const cls = [ctx.cls, ctx.li ? 'blk-li' : ''].filter(Boolean).join(' ');
    const bullet = Boolean(ctx.li && ctx.li.first);
    if (ctx.li) ctx.li.first = false;
    planParagraph(plan, cls, bullet, tokens);
  };
  const walk = (node, ctx, fmt) => {
    for (let c = node.firstChild; c; c = c.nextSibling) {
      if (c.nodeType === 3) {
        runs.push({ text: c.data, ...fmt });
        continue;
      }
      if (c.nodeType !== 1) continue;
      const tag = String(c.tagName).toUpperCase();
      if (NON_READABLE_TAGS.has(tag)) continue;
      if (tag === 'BR') {
        runs.push({ br: true });
        continue;
      }
      if (!READ_BLOCK_TAGS.has(tag)) {
        walk(c, ctx, {
          fb: fmt.fb || tag === 'STRONG' || tag === 'B',
          fi: fmt.fi || tag === 'EM' || tag === 'I',
          fu: fmt.fu || tag === 'U',
        });
        continue;
      }
      flush(ctx);
      const inner = { cls: BLOCK_CLASS[tag] || ctx.cls, li: tag === 'LI' ? { first: true } : ctx.li };
      walk(c, inner, fmt);
      flush(inner);
    }
  };
  const root = { cls: '', li: null };
  if (doc.body) walk(doc.body, root, { fb: false, fi: false, fu: false });
  flush(root);
  return plan;
}

function planPlain(text) {
  const plan = [];
  for (const tokens of plainParagraphs(text)) {
    planParagraph(plan, '', false, tokens.map((t) => [{ text: t, fb: false, fi: false, fu: false }]));
  }
  return plan;
}

/** The plan of a library item: its rich text when it has any, else its plain text. */
export function planScript(item) {
  return item && typeof item.rich === 'string' ? planRich(item.rich) : planPlain(item ? item.text : '');
}

/**
 * Makes the word records of a plan in reading order, resumably: step(n) makes those of about n
 * more tokens, the paragraph pair of each paragraph (makePair) first. words and owner (each
 * record's paragraph) grow as it goes.
 */
export function createWordMaker(plan, makePair) {
  const words = [];
  const owner = [];
  let prev = null;
  let pi = 0;
  let k = 0;
  const tokens = plan.reduce((n, para) => n + para.tokens.length, 0);
  const step = (count) => {
    let left = count;
    while (pi < plan.length && left > 0) {
      const para = plan[pi];
      if (k === 0) {
        makePair(para);
        para.idx = new Int32Array(para.tokens.length);
      }
      for (; k < para.tokens.length && left > 0; k++, left--) {
        const pieces = para.tokens[k];
        const raw = pieces.map((piece) => piece.text).join('');
        const forms = canonForms(raw);
        para.idx[k] = -1;
        if (!forms.length || !forms[0]) continue;
        para.idx[k] = words.length;
        const w = matcherWord(raw, forms, prev, para.rp);
        w.els = [null, null];
        words.push(w);
        owner.push(para);
        prev = w;
      }
      if (k >= para.tokens.length) {
        pi += 1;
        k = 0;
      }
    }
  };
  return {
    step, words, owner, tokens,
    get done() {
      return pi >= plan.length;
    },
  };
}

/**
 * Runs a maker of more than SLICED_WORDS tokens a slice per task until it is done, then onDone;
 * answers a function that stops it, or null (nothing run) for a shorter one.
 */
export function sliceWords(maker, onDone, { later = (fn) => setTimeout(fn, 0), cancel = clearTimeout } = {}) {
  if (maker.tokens <= SLICED_WORDS) return null;
  let handle = null;
  let stopped = false;
  const run = () => {
    if (stopped) return;
    maker.step(SLICE_WORDS);
    if (maker.done) onDone();
    else handle = later(run);
  };
  handle = later(run);
  return () => {
    stopped = true;
    cancel(handle);
  };
}
