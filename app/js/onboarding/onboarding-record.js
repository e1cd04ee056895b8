// First-run setup without the screen: the record of how far it got (in the page's local
// storage), where a launch resumes it, and the small fixed-text helpers its cards use.

export const RECORD_KEY = 'kv_onboarding';

/** The stored record, {} when there is none or it cannot be read. */
export function readRecord(storage = globalThis.localStorage) {
  try {
    const r = JSON.parse(storage.getItem(RECORD_KEY));
    return r && typeof r === 'object' ? r : {};
  } catch (e) {
    return {};
  }
}

export function writeRecord(rec, storage = globalThis.localStorage) {
  try { storage.setItem(RECORD_KEY, JSON.stringify(rec)); } catch (e) { /* lost with the storage */ }
}

/**
 * Where a launch starts the setup: null (not at all: it was finished and not asked for again),
 * -1 (the welcome: asked for, or never signed in during it), or the step to resume (0..total-1).
 */
export function resumeStep(rec, args, total) {
  const force = args.indexOf('--onboarding') >= 0;
  if (rec.done === true && !force) return null;
  if (force || rec.signedIn !== true) return -1;
  return Math.max(0, Math.min(total - 1, Math.floor(Number(rec.step) || 0)));
}

/** The e-mail a test launch gives the setup's account step (--onboarding-email=), or null. */
export function launchEmail(args) {
  let email = null;
  for (const a of args) {
    if (typeof a === 'string' && a.indexOf('--onboarding-email=') === 0) email = a.slice('--onboarding-email='.length);
  }
  return email;
}

/**
 * Our own fixed texts carry <b> and &amp;: their parts in order, { text, bold }. They are
 * built as nodes from these, never parsed as HTML.
 */
export function boldParts(markup) {
  const out = [];
  for (const part of String(markup).split(/(<b>.*?<\/b>)/)) {
    if (!part) continue;
    const m = /^<b>(.*)<\/b>$/.exec(part);
    out.push({ text: (m ? m[1] : part).replace(/&amp;/g, '&'), bold: Boolean(m) });
  }
  return out;
}

/** Seconds as m:ss. */
export function clock(s) {
  return Math.floor(s / 60) + ':' + (s % 60 < 10 ? '0' : '') + (s % 60);
}
