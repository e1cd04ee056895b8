// The capture delay of one screen read, from what the relay tap saw and what was played: by the
// audio itself (the audio the page sent lined up with the audio played), and by the words the
// relay heard (final results, matched in order to the words said: when the audio bytes holding
// a word's start left the page minus when the synthesiser began it). Also the relay's own part:
// a result's arrival minus when the bytes holding the end of the audio it covers left the page.

const RATE = 16000;
const LOOKAHEAD = 8;

const norm = (w) => String(w).toLowerCase().replace(/[^a-z0-9']/g, '');

function quantile(values, q) {
  if (!values.length) return null;
  const v = [...values].sort((a, b) => a - b);
  return v[Math.min(v.length - 1, Math.floor(q * v.length))];
}

// The wall time (ms) at which the frame holding stream sample `sample` reached the tap, or null.
function sentAt(audio, sample) {
  let lo = 0;
  let hi = audio.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (audio[mid][1] > sample) hi = mid; else lo = mid + 1;
  }
  return lo < audio.length ? audio[lo][0] : null;
}

// [said position, heard word] pairs of one connection, matched in order, words of 3+ letters.
function matchWords(conn, speech) {
  const playedAt = (j) => speech.audioStart + speech.starts[j] * 1000;
  const heard = conn.results.filter((r) => r.final).flatMap((r) => r.words);
  const first = conn.audio.length ? conn.audio[0][0] : Infinity;
  let k = speech.starts.findIndex((_, j) => playedAt(j) >= first - 1000);
  if (k < 0) return [];
  const pairs = [];
  for (const w of heard) {
    const text = norm(w.word);
    if (text.length < 3) continue;
    for (let j = k; j < Math.min(k + LOOKAHEAD, speech.said.length); j++) {
      if (norm(speech.said[j].text) !== text) continue;
      pairs.push([j, w]);
      k = j + 1;
      break;
    }
  }
  return pairs;
}

/**
 * connections: the tap's; speech: { audioStart (wall ms), starts (s from audioStart, per word
 * said), said: [{ text }] }. Answers { words, median, p10, p90 } of the capture delay (s) and
 * { results, median } of the relay's latency (s), nulls where nothing was heard.
 */
export function captureDelay(connections, speech) {
  const delays = [];
  const relay = [];
  for (const conn of connections) {
    for (const [j, w] of matchWords(conn, speech)) {
      const t = sentAt(conn.audio, Math.floor(w.start * RATE));
      if (t !== null) delays.push((t - (speech.audioStart + speech.starts[j] * 1000)) / 1000);
    }
    for (const r of conn.results) {
      const t = sentAt(conn.audio, Math.ceil((r.start + r.duration) * RATE) - 1);
      if (t !== null) relay.push((r.t - t) / 1000);
    }
  }
  return {
    words: delays.length, median: quantile(delays, 0.5), p10: quantile(delays, 0.1), p90: quantile(delays, 0.9),
    relay: { results: relay.length, median: quantile(relay, 0.5) },
    droppedMs: connections.reduce((s, c) => s + (c.droppedMs || 0), 0),
  };
}

const BLOCK = 160; // 10 ms

// Log energy per 10 ms block.
function envelope(pcm) {
  const e = new Float64Array(Math.floor(pcm.length / BLOCK));
  for (let i = 0; i < e.length; i++) {
    let sum = 0;
    for (let j = i * BLOCK; j < (i + 1) * BLOCK; j++) sum += pcm[j] * pcm[j];
    e[i] = Math.log1p(sum / BLOCK);
  }
  return e;
}

// The shift (blocks) at which `heard` best matches `played` (heard[i + shift] ~ played[i]):
// the highest correlation over the blocks both hold, at least a second's worth.
function bestShift(played, heard) {
  let best = { score: -Infinity, shift: null };
  for (let shift = -played.length + 100; shift < heard.length - 100; shift++) {
    const from = Math.max(0, -shift);
    const to = Math.min(played.length, heard.length - shift);
    let sp = 0; let sh = 0;
    for (let i = from; i < to; i++) { sp += played[i]; sh += heard[i + shift]; }
    const n = to - from;
    const mp = sp / n; const mh = sh / n;
    let cov = 0; let vp = 0; let vh = 0;
    for (let i = from; i < to; i++) {
      const a = played[i] - mp; const b = heard[i + shift] - mh;
      cov += a * b; vp += a * a; vh += b * b;
    }
    const score = cov / Math.sqrt(vp * vh || 1);
    if (score > best.score) best = { score, shift };
  }
  return best;
}

/**
 * The capture delay by the audio itself: each connection's audio, as the page sent it, lined up
 * with the audio played (16 kHz samples, played from speech.audioStart) by their loudness every
 * 10 ms; for every half second played that the connection holds, when the bytes holding it left
 * the page minus when it was played. Answers { median, p10, p90, match } (s; match: the
 * lowest correlation of a connection's line-up), nulls when no connection holds any.
 */
export function audioDelay(connections, speech, played) {
  const playedEnv = envelope(played);
  const delays = [];
  let match = null;
  for (const conn of connections) {
    if (!conn.pcm || conn.pcm.length < 100 * BLOCK) continue;
    const { score, shift } = bestShift(playedEnv, envelope(conn.pcm));
    match = match === null ? score : Math.min(match, score);
    for (let tau = 0; tau < played.length / RATE; tau += 0.5) {
      const sample = Math.round(tau * RATE) + shift * BLOCK;
      if (sample < 0 || sample >= conn.pcm.length) continue;
      const t = sentAt(conn.audio, sample);
      if (t !== null) delays.push((t - (speech.audioStart + tau * 1000)) / 1000);
    }
  }
  return { median: quantile(delays, 0.5), p10: quantile(delays, 0.1), p90: quantile(delays, 0.9), match };
}

/** The share of rows within one word of the word said `shiftS` seconds before each screenshot. */
export function withinOneShifted(rows, speech, shiftS) {
  const saidAt = (t) => {
    let k = -1;
    while (k + 1 < speech.starts.length && speech.starts[k + 1] <= t) k++;
    return k;
  };
  const kept = rows.map((r) => [r, saidAt(r.t - shiftS)]).filter(([, k]) => k >= 0);
  const within = kept.filter(([r, k]) => Math.abs(r.eyeWord - speech.said[k].index) <= 1).length;
  return kept.length ? within / kept.length : null;
}
