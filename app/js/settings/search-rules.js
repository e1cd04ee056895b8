// Ranking of settings groups against a search query, with no DOM: a group is handed
// in as its titles (label and aliases), names (sub-labels, switch and colour names)
// and body (all of its text, search words and accessible names).

export function normaliseQuery(text) {
  return String(text == null ? '' : text).trim().toLowerCase().replace(/\s+/g, ' ');
}

export function wordsOf(text) {
  return String(text == null ? '' : text).toLowerCase().match(/[\p{L}\p{N}]+/gu) || [];
}

// A query word matches a text when it begins one of the text's words.
function wordMatches(word, text) {
  return wordsOf(text).some((w) => w.startsWith(word));
}

function everyWordIn(words, texts) {
  return words.length > 0 && words.every((word) => texts.some((t) => wordMatches(word, t)));
}

/** 0 (best) to 6, or null when the group does not match. */
export function rankGroup({ titles = [], names = [], body = '' }, rawQuery) {
  const q = normaliseQuery(rawQuery);
  if (!q) return null;
  const words = wordsOf(q);
  const lowTitles = titles.map((t) => normaliseQuery(t));
  const lowNames = names.map((t) => normaliseQuery(t));
  if (lowTitles.some((t) => t === q)) return 0;
  if (lowTitles.some((t) => t.startsWith(q))) return 1;
  if (everyWordIn(words, lowTitles)) return 2;
  if (lowNames.some((t) => t.startsWith(q))) return 3;
  if (everyWordIn(words, [...lowTitles, ...lowNames])) return 4;
  const lowBody = normaliseQuery(body);
  if (everyWordIn(words, [lowBody])) return 5;
  if (lowBody.includes(q)) return 6;
  return null;
}

/** Groups in rank order, page order breaking ties; unmatched ones are left out. */
export function rankGroups(groups, query) {
  return groups
    .map((g, order) => ({ g, order, rank: rankGroup(g, query) }))
    .filter((r) => r.rank !== null)
    .sort((a, b) => a.rank - b.rank || a.order - b.order)
    .map((r) => r.g);
}

export const NO_RESULTS_TEXT = 'No settings found. Try “delay”, “accuracy”, “font”, “camera” or “spacing”, or choose a category above.';

export function resultsText(count) {
  if (!count) return NO_RESULTS_TEXT;
  return count === 1 ? '1 matching group' : `${count} matching groups`;
}
