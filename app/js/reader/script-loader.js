// Putting a library item into the open reader: the twins are built, the follower and
// the motion start from the first word, the session figures start over, and the
// sections that keep per-script state hear of the new script record.

import { buildScript } from './script-view.js';
import { scriptPlaced } from './motion-view.js';
import { readScript } from './readout-view.js';

const loadedHooks = [];
// What hands the page's follower each new script record, given once as the reader section starts.
let followScript = null;

/** Takes the page follower's `followScript(record)`, which each script put into the reader goes to first. */
export function initScriptLoader({ followScript: follow }) {
  followScript = follow;
}

/** fn(record) runs after each script is put into the reader. */
export function onScriptLoaded(fn) {
  loadedHooks.push(fn);
}

/** Builds the item into the reader (with records prepareScript made, when given); answers its script record. */
export function loadScript(item, prepared = null) {
  const record = buildScript(item, prepared);
  followScript(record);
  readScript(record);
  for (const fn of loadedHooks) {
    try {
      fn(record);
    } catch (err) {
      console.error(err);
    }
  }
  scriptPlaced();
  return record;
}
