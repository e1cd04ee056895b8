// The website in the system browser: plain, or signed in through the account service's one-time
// hand-off. The device key itself never goes into an address: it stays in the native side,
// which adds it to the request.
import { invoke } from '../shell/desktop-host.js';
import { handoffTarget, shownPath } from './site-paths.js';

const REQUEST_MS = 15000;

/**
 * The page's fetch (the /api/ proxy adds the device key); the body read as JSON whatever the
 * status, null when there is none. A failure, a hang or a body that is not JSON rejects.
 */
export function callJson(path, body) {
  const ctl = typeof AbortController === 'function' ? new AbortController() : null;
  const init = { method: body === undefined ? 'GET' : 'POST' };
  if (ctl) init.signal = ctl.signal;
  if (body !== undefined) {
    init.body = JSON.stringify(body);
    init.headers = { 'content-type': 'application/json' };
  }
  const timer = setTimeout(() => { if (ctl) ctl.abort(); }, REQUEST_MS);
  return Promise.resolve()
    .then(() => window.fetch(path, init))
    .then((res) => res.text())
    .then((text) => {
      clearTimeout(timer);
      return text ? JSON.parse(text) : null;
    }, (e) => {
      clearTimeout(timer);
      throw e;
    });
}

/** Opens a website path; a browser that cannot open is said with the address to open by hand. */
export function openWeb(D, path) {
  return invoke('open_external', { path }).then(() => {}, (e) => {
    const why = String((e && e.message) || e);
    if (typeof D.log === 'function') D.log('open_external failed:', why);
    if (typeof D.notice === 'function') {
      D.notice('Could not open the browser (' + why + '). Open ' + (D.baseUrl || '') + shownPath(path) + ' in a browser yourself.');
    }
  });
}

/**
 * The service answers a one-time path that signs the browser in and then shows dest; it lasts
 * only seconds, so it is opened at once and kept nowhere. Without one, dest itself.
 */
export function openWebAuthed(D, dest) {
  return callJson('/api/auth/handoff', { dest }).then(
    (reply) => openWeb(D, handoffTarget(reply, dest)),
    () => openWeb(D, dest),
  );
}
