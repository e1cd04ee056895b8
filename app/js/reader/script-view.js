// The script in the reader: both twins (the reader document and the workspace
// preview) built from a library item, one ReaderWord per word, the highlight, and
// the cue points. A build answers the script record the follower and the readout use.

import { $ } from '../page-state.js';
import { canonForms } from '../voice/normalize.js';
import { computeParenSpans, matcherWord } from '../voice/matcher-words.js';
import { NON_READABLE_TAGS, READ_BLOCK_TAGS } from '../library/rich-text.js';
import { plainParagraphs, tokenizeRuns } from './tokens.js';
import { cueOptionText, cuePoints, highlightRange, wordMark, CUE_CLASSES } from './cues.js';
import { readerDocument, readerScriptElement, readerScroller } from './window-view.js';

let shownIdx = -1;
let cues = [];
// The script record: the library item, its words, and the indices of the spoken words
// (those outside stage directions).
let current = Object.freeze({ item: null, words: [], spokenIdx: [] });

export const shownIndex = () => shownIdx;
export const cueList = () => cues;
export const currentScript = () => current;

const BLOCK_CLASS = { H1: 'blk-h1', H2: 'blk-h2', H3: 'blk-h3', H4: 'blk-h3', H5: 'blk-h3', H6: 'blk-h3', BLOCKQUOTE: 'blk-quote' };

function pieceSpan(doc, piece, cls) {
  const span = doc.createElement('span');
  const c = [cls];
  if (piece.fb) c.push('fb');
  if (piece.fi) c.push('fi');
  if (piece.fu) c.push('fu');
  span.className = c.filter(Boolean).join(' ');
  return span;
}

// One word's span in one twin: text is the raw token and a blank; pieces in formatted inner spans.
function wordSpan(doc, pieces) {
  if (pieces.length === 1) {
    const span = pieceSpan(doc, pieces[0], 'w');
    span.textContent = pieces[0].text + ' ';
    return span;
  }
  const span = doc.createElement('span');
  span.className = 'w';
  for (const p of pieces) {
    const inner = pieceSpan(doc, p, '');
    if (!inner.className) inner.removeAttribute('class');
    inner.textContent = p.text;
    span.append(inner);
  }
  span.append(doc.createTextNode(' '));
  return span;
}

// Builds into two fragments; words are collected as they are made.
function makeBuilder(rdoc) {
  const readerFrag = rdoc.createDocumentFragment();
  const previewFrag = document.createDocumentFragment();
  const words = [];
  let prev = null;
  function paragraph(cls, bullet) {
    const rp = rdoc.createElement('p');
    const pp = document.createElement('p');
    if (cls) {
      rp.className = cls;
      pp.className = cls;
    }
    if (bullet) {
      for (const [d, p] of [[rdoc, rp], [document, pp]]) {
        const b = d.createElement('span');
        b.className = 'bullet';
        b.textContent = '\u2022 ';
        p.append(b);
      }
    }
    return { rp, pp };
  }
  function addWord(pair, pieces) {
    const raw = pieces.map((p) => p.text).join('');
    const forms = canonForms(raw);
    const rs = wordSpan(rdoc, pieces);
    const ps = wordSpan(document, pieces);
    pair.rp.append(rs);
    pair.pp.append(ps);
    if (forms.length && forms[0]) {
      const i = String(words.length);
      rs.dataset.i = i;
      ps.dataset.i = i;
      const w = matcherWord(raw, forms, prev, pair.rp);
      w.els = [rs, ps];
      words.push(w);
      prev = w;
    }
  }
  function append(pair) {
    readerFrag.append(pair.rp);
    previewFrag.append(pair.pp);
  }
  return { readerFrag, previewFrag, words, paragraph, addWord, append };
}

function buildRich(b, html) {
  const doc = new DOMParser().parseFromString(String(html), 'text/html');
  let runs = [];
  const flush = (ctx) => {
    const tokens = tokenizeRuns(runs);
    runs = [];
    if (!tokens.length) return;
    const cls = [ctx.cls, ctx.li ? 'blk-li' : ''].filter(Boolean).join(' ');
    const bullet = Boolean(ctx.li && ctx.li.first);
    if (ctx.li) ctx.li.first = false;
    const pair = b.paragraph(cls, bullet);
    for (const t of tokens) b.addWord(pair, t);
    b.append(pair);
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
}

function buildPlain(b, text) {
  for (const tokens of plainParagraphs(text)) {
    const pair = b.paragraph('', false);
    for (const t of tokens) b.addWord(pair, [{ text: t, fb: false, fi: false, fu: false }]);
    b.append(pair);
  }
}

/** Builds both twins and all words for a library item; answers the new script record. */
export function buildScript(item) {
  const previewText = $('previewText');
  const scriptEl = readerScriptElement();
  if (previewText) previewText.replaceChildren();
  if (scriptEl) scriptEl.replaceChildren();
  shownIdx = -1;
  const name = $('scriptName');
  if (name) name.textContent = item && item.name != null ? String(item.name) : '';

  const b = makeBuilder(readerDocument() || document);
  if (item && typeof item.rich === 'string') buildRich(b, item.rich);
  else buildPlain(b, item ? item.text : '');
  if (scriptEl) scriptEl.append(b.readerFrag);
  if (previewText) previewText.append(b.previewFrag);

  const words = b.words;
  current = Object.freeze({ item: item || null, words, spokenIdx: computeParenSpans(words) });
  if (words.length) setWordClasses(0);
  computeCues();

  const scroller = readerScroller();
  if (scroller) scroller.scrollTop = 0;
  const pv = $('preview');
  if (pv) pv.scrollTop = 0;
  return current;
}

function setMark(w, mark) {
  for (const el of w.els) {
    if (!el) continue;
    const cl = el.classList;
    if (mark === 'spoken') {
      if (!cl.contains('spoken')) cl.add('spoken');
      if (cl.contains('current')) cl.remove('current');
    } else if (mark === 'current') {
      if (cl.contains('spoken')) cl.remove('spoken');
      if (!cl.contains('current')) cl.add('current');
    } else {
      if (cl.contains('spoken')) cl.remove('spoken');
      if (cl.contains('current')) cl.remove('current');
    }
  }
}

/** Sets the highlight classes on every word. */
export function setWordClasses(idx) {
  const words = current.words;
  const n = words.length;
  const i = Math.max(0, Math.min(n, Math.trunc(Number(idx) || 0)));
  for (let k = 0; k < n; k++) setMark(words[k], wordMark(k, i));
  shownIdx = n ? i : -1;
}

/** Sets the highlight classes only on the words between the shown index and the new one. */
export function renderHighlight(idx) {
  const words = current.words;
  const r = highlightRange(shownIdx, idx, words.length);
  if (!r) return;
  for (let k = r.from; k <= r.to; k++) setMark(words[k], wordMark(k, r.idx));
  shownIdx = r.idx;
}

export function computeCues() {
  const words = current.words;
  cues = cuePoints(
    words.length,
    (i) => (words[i].els[1] ? words[i].els[1].parentNode : null),
    (p) => CUE_CLASSES.some((c) => p.classList.contains(c)),
    (p) => p.textContent,
  );
  renderCues();
}

export function renderCues() {
  const wrap = $('cueWrap');
  const sel = $('cueSel');
  if (!wrap || !sel) return;
  if (!cues.length) {
    wrap.hidden = true;
    sel.replaceChildren();
    return;
  }
  wrap.hidden = false;
  const first = document.createElement('option');
  first.value = '';
  first.textContent = 'Jump to\u2026';
  const opts = [first];
  cues.forEach((c, n) => {
    const o = document.createElement('option');
    o.value = String(c.index);
    o.textContent = cueOptionText(c, n + 1);
    opts.push(o);
  });
  sel.replaceChildren(...opts);
}
