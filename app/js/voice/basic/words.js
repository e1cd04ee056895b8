// The Basic engine's result intake: of each result event of the recogniser, the words that are
// new since the last one, never a replay. DOM-free and stateless but for the counters given.

function splitWords(text) {
  return String(text || '').split(/\s+/).filter(Boolean);
}

/** The counters of a fresh intake: { finalCount, interimEmitted, lastTentative }. */
export function newCounters() {
  return { finalCount: 0, interimEmitted: 0, lastTentative: null };
}

/** The intake starts over (a new recogniser or a new script). */
export function resetCounters(counters) {
  counters.finalCount = 0;
  counters.interimEmitted = 0;
  counters.lastTentative = null;
}

// One result event into the words that are new since the last event. `counters` holds
// finalCount, interimEmitted and lastTentative and is updated in place; `norm` gives a word's
// normal form. Totals over all slots make this immune to the recogniser reshaping its slots.
export function freshWords(results, counters, norm) {
  const finals = [];
  const interim = [];
  for (let i = 0; i < results.length; i++) {
    const slot = results[i];
    const alt = slot && slot[0];
    const words = splitWords(alt && alt.transcript);
    (slot && slot.isFinal ? finals : interim).push(...words);
  }
  const fresh = [];
  if (finals.length > counters.finalCount) {
    const added = finals.slice(counters.finalCount);
    fresh.push(...added.slice(Math.min(added.length, counters.interimEmitted)));
    counters.interimEmitted = Math.max(0, counters.interimEmitted - added.length);
    counters.finalCount = finals.length;
    counters.lastTentative = null;
  }
  if (interim.length > counters.interimEmitted) {
    fresh.push(...interim.slice(counters.interimEmitted));
    counters.interimEmitted = interim.length;
    const last = norm(interim[interim.length - 1]);
    counters.lastTentative = last || null;
  } else if (interim.length < counters.interimEmitted) {
    counters.interimEmitted = interim.length;
    counters.lastTentative = null;
  } else if (interim.length && counters.lastTentative) {
    const last = norm(interim[interim.length - 1]);
    if (last && last !== counters.lastTentative) {
      fresh.push(interim[interim.length - 1]);
      counters.lastTentative = last;
    }
  }
  return fresh;
}
