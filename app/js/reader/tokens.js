// Splitting script text into word tokens, without a page: inline runs of rich text
// (text with its formatting, or a line break) and plain text paragraphs.

const WS = /\s/;

/**
 * Tokens of a list of runs ({text, fb, fi, fu} or {br: true}). Pieces of differently
 * formatted runs that touch without white space form one token: un + bold believ + able
 * is one word. Each token is a list of pieces {text, fb, fi, fu}.
 */
export function tokenizeRuns(runs) {
  const tokens = [];
  let cur = null;
  const end = () => {
    if (cur) tokens.push(cur);
    cur = null;
  };
  for (const run of runs) {
    if (!run || run.br) {
      end();
      continue;
    }
    const text = String(run.text || '');
    let piece = '';
    const flush = () => {
      if (!piece) return;
      if (!cur) cur = [];
      cur.push({ text: piece, fb: !!run.fb, fi: !!run.fi, fu: !!run.fu });
      piece = '';
    };
    for (const ch of text) {
      if (WS.test(ch)) {
        flush();
        end();
      } else {
        piece += ch;
      }
    }
    flush();
  }
  end();
  return tokens;
}

/** Plain text as paragraphs of tokens: split at blank lines, then at white space; empty ones dropped. */
export function plainParagraphs(text) {
  const src = typeof text === 'string' ? text : '';
  return src
    .split(/\r?\n\s*\r?\n/)
    .map((p) => p.split(/\s+/).filter(Boolean))
    .filter((p) => p.length > 0);
}
