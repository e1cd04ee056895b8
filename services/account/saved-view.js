// What the account file holds, for reads that come while a change is being saved: a store of
// its own restored from the last document written, with routes over it, made again only when
// that document changes. Reads then answer at once from what is saved instead of queueing
// behind the save in flight, and still never show a change the file may yet lose.
import { createStore } from './store.js';

// The reads answered this way: those that need only the durable data. The account pages (their
// form tokens belong to the live routes), the hand-off (it opens a session) and the pairings
// (they live only in memory) keep to the live store.
export const SAVED_READS = new Set(['GET /api/scripts', 'GET /api/auth/me', 'HEAD /api/scripts', 'HEAD /api/auth/me']);

// makeRoutes(store) -> the route function over that store.
export function createSavedView({ committer, makeRoutes, now }) {
  let view = null; // {text, store, route}
  return {
    // {store, route} of the saved document.
    current() {
      const text = committer.saved;
      if (view?.text !== text) {
        const store = createStore({ now });
        store.restore(JSON.parse(text));
        view = { text, store, route: makeRoutes(store) };
      }
      return view;
    },
  };
}
