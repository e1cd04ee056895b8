// Pooled figures of many reads' timelines, and the lines the benchmark prints of them.
import { percentile } from './measure.js';

const fmt = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '-');
const pct = (x) => fmt(100 * x) + '%';

export function newPool() {
  return { samples: 0, w1: 0, w3: 0, errors: [], falseJ: 0, words: 0, found: [], reach: [], adlibFalse: 0, stops: [] };
}

/** Adds one read's figures (timelineFigures) to the pool; words: the script words the read said. */
export function addToPool(p, f, words, offScript) {
  p.samples += f.samples; p.w1 += f.within1; p.w3 += f.within3;
  for (const e of f.errors) p.errors.push(e);
  p.falseJ += f.falseJumps; p.words += words; p.found.push(...f.found); p.reach.push(...f.reach);
  if (offScript) p.adlibFalse += f.falseJumps;
  if (f.stopOff !== null) p.stops.push(f.stopOff);
}

/** The signed error distribution: shares of samples behind, on and ahead of the word said. */
export function errorLine(errors) {
  const n = errors.length || 1;
  const share = (test) => pct(errors.filter(test).length / n);
  const lags = errors.map((e) => Math.max(0, -e));
  const leads = errors.map((e) => Math.max(0, e));
  return `behind 3+ ${share((e) => e <= -3)}, 2 ${share((e) => e === -2)}, 1 ${share((e) => e === -1)}; on the word ${share((e) => e === 0)}; ` +
    `ahead 1 ${share((e) => e === 1)}, 2 ${share((e) => e === 2)}, 3+ ${share((e) => e >= 3)}; ` +
    `p95 lag ${fmt(percentile(lags, 0.95), 0)}, p95 lead ${fmt(percentile(leads, 0.95), 0)} words`;
}

const median = (list) => (list.length ? list.slice().sort((a, b) => a - b)[Math.floor((list.length - 1) / 2)] : NaN);

/** One pool as text lines: accuracy, errors, jumps, skips found again, stops. */
export function poolLines(label, p, withReach) {
  const found = p.found.filter((x) => x.words !== null);
  const lost = p.found.length - found.length;
  const skips = p.found.filter((x) => x.kind === 'skip');
  const lines = [
    `${label}: within one word ${pct(p.w1 / p.samples)}, within three ${pct(p.w3 / p.samples)}, ` +
      `false jumps ${fmt((1000 * p.falseJ) / p.words, 2)} per 1,000 words (${p.adlibFalse} on ad-lib and quote reads)`,
    `    ${errorLine(p.errors)}`,
    `    skips, re-reads found again ${found.length} of ${p.found.length}${lost ? ` (${lost} lost)` : ''}, median ${fmt(median(found.map((x) => x.words)), 0)} words, ` +
      `max ${fmt(Math.max(...found.map((x) => x.words)), 0)}; seconds to the word after a skip ${skips.map((x) => fmt(x.seconds, 1)).join(', ') || '-'}; ` +
      `skipped words shown read ${skips.map((x) => x.into).join(', ') || '-'}` +
      (p.stops.length ? `; stops end ${p.stops.map((x) => (x >= 0 ? '+' : '') + x).join(', ')} words from the last said` : '') +
      (withReach ? `; word to follower p50 ${fmt(1000 * percentile(p.reach, 0.5), 0)} ms, p95 ${fmt(1000 * percentile(p.reach, 0.95), 0)} ms` : ''),
  ];
  const inside = insideSkipsLine(skips);
  if (inside) lines.push(inside);
  return lines;
}

/** The words read until a skip inside a paragraph is found again, per skip length ('lost' when never). */
function insideSkipsLine(skips) {
  const lengths = [...new Set(skips.filter((x) => x.length !== null).map((x) => x.length))].sort((a, b) => a - b);
  if (!lengths.length) return null;
  const per = lengths.map((n) => `${n} words: ${skips.filter((x) => x.length === n).map((x) => (x.words === null ? 'lost' : x.words)).join(', ')}`);
  return `    skips inside a paragraph found again after (words read): ${per.join('; ')}`;
}

/** Pools ({ label, pool }) as a table of their signed error: behind 3+, 2, 1, on, ahead 1, 2, 3+, then within one and three. */
export function signedTable(rows) {
  const head = ['', 'behind 3+', '2', '1', 'on', 'ahead 1', '2', '3+', 'within 1', 'within 3'];
  const body = rows.map(({ label, pool }) => {
    const n = pool.errors.length || 1;
    const share = (test) => pct(pool.errors.filter(test).length / n);
    return [label, share((e) => e <= -3), share((e) => e === -2), share((e) => e === -1), share((e) => e === 0),
      share((e) => e === 1), share((e) => e === 2), share((e) => e >= 3), pct(pool.w1 / pool.samples), pct(pool.w3 / pool.samples)];
  });
  const widths = head.map((h, c) => Math.max(h.length, ...body.map((r) => r[c].length)));
  return [head, ...body].map((r) => r.map((x, c) => (c === 0 ? x.padEnd(widths[c]) : x.padStart(widths[c]))).join('  '));
}
