// The second baseline: a loose matcher of the kind simple prompters use. The text of the
// current utterance (the latest hypothesis, interim or final) is aligned by characters
// against the script just ahead of the reader, and the reader moves to where the alignment
// ends; no word-level rules, no evidence counting.

const REACH_CHARS = 400;
const TAIL_CHARS = 48;
const MAX_COST = 0.45;

export function looseCharMatcher(spoken) {
  // The script as one lower-case string; charWord[i] = the spoken index of character i.
  let text = '';
  const charWord = [];
  const wordStart = [];
  spoken.forEach((w, i) => {
    if (text) { text += ' '; charWord.push(i); }
    wordStart.push(text.length);
    for (const ch of w.norm) { text += ch; charWord.push(i); }
  });
  let pos = 0; // words read
  let turnFrom = 0; // where the current utterance began
  return {
    /** transcript: the utterance's text so far; final: it ends the utterance. */
    hear(transcript, final) {
      const said = String(transcript).toLowerCase().replace(/[^a-z0-9' ]+/g, ' ').replace(/\s+/g, ' ').trim();
      if (said) {
        const q = said.slice(-TAIL_CHARS);
        const from = wordStart[Math.min(turnFrom, spoken.length - 1)] ?? 0;
        const to = Math.min(text.length, from + REACH_CHARS + said.length);
        // Semi-global edit distance: the tail may start anywhere in the window.
        const n = q.length;
        let prev = new Array(n + 1);
        for (let i = 0; i <= n; i++) prev[i] = i;
        let bestCost = Infinity;
        let bestEnd = -1;
        for (let j = from; j < to; j++) {
          const cur = [0];
          for (let i = 1; i <= n; i++) {
            const sub = prev[i - 1] + (q[i - 1] === text[j] ? 0 : 1);
            cur[i] = Math.min(sub, prev[i] + 1, cur[i - 1] + 1);
          }
          if (cur[n] < bestCost) { bestCost = cur[n]; bestEnd = j; }
          prev = cur;
        }
        if (bestEnd >= 0 && bestCost <= MAX_COST * n) pos = Math.max(pos, charWord[bestEnd] + 1);
      }
      if (final) turnFrom = pos;
    },
    pos: () => pos,
  };
}
