// Phone pairing: the workspace asks the account service for a pairing, shows the private link
// for the phone, reports the reader's state and runs the phone's commands. Nothing of it is
// stored. Every await re-checks a generation number, so a tick, a creation or an end that
// resumes after a newer one began changes nothing visible. One tick runs at a time; the next is
// scheduled only when it has settled, and every call has its own deadline.
//
// Clock, timers, fetch and the page's parts are passed in, so tests drive it on a fake clock.

export const REMOTE_TICK_MS = 1000;
export const REMOTE_HEARTBEAT_MS = 4000;
export const REMOTE_CALL_MS = 5000;
// Before the keys in the Authorization header and in the link: the product's code.
const REMOTE_KEY_PREFIX = 'OV-';
const REMOTE_COMMANDS = Object.freeze(['play', 'pause', 'restart', 'up', 'down']);

export const PAIRING_TEXT = Object.freeze({
  active: 'Pairing is active. Keep this device open. Allow the microphone here before starting it remotely.',
  ended: 'Pairing ended.',
  again: ' Pair again to use a controller.',
  serviceEnded: 'This pairing has ended.',
  signIn: 'Sign in to pair a controller.',
  noPairing: 'Pairing has ended.',
  interrupted: 'Controller connection interrupted.',
  unreachable: 'The account service cannot be reached. Check the connection; pairing keeps trying.',
  late: 'The account service did not answer in time.',
  unusable: 'The account service answered with a pairing this version cannot use.',
  cleanup: 'Pairing ended on this device. Server cleanup is unavailable; the link expires automatically within two hours.',
  copied: 'Pairing link copied. Open it on your controller phone.',
  select: 'Select and copy the pairing link.',
});

// The shapes a pairing's parts may take; anything else never reaches a path, a header or a link.
const PAIRING_ID = /^[A-Za-z0-9_-]{1,128}$/;
const PAIRING_KEY = /^[A-Za-z0-9_-]{8,256}$/;

/** The pairing record when the service's answer is one, else null. */
export function pairingRecord(json) {
  if (!json || typeof json !== 'object') return null;
  const { id, host, controller, expires } = json;
  if (typeof id !== 'string' || !PAIRING_ID.test(id)) return null;
  if (typeof host !== 'string' || !PAIRING_KEY.test(host)) return null;
  if (typeof controller !== 'string' || !PAIRING_KEY.test(controller)) return null;
  if (typeof expires !== 'number' || !Number.isFinite(expires)) return null;
  const record = { id, host, controller, expires };
  const phonePage = phonePageOf(json.link);
  if (phonePage) record.link = phonePage;
  return record;
}

// The page a service names for the phone (one on the local network, where the service's own
// address is this machine's loopback): an http(s) address whose path is "/remote", nothing more.
function phonePageOf(link) {
  if (typeof link !== 'string' || link.length > 200) return null;
  let u;
  try {
    u = new URL(link);
  } catch {
    return null;
  }
  if ((u.protocol !== 'http:' && u.protocol !== 'https:') || u.username || u.password || u.search || u.hash) return null;
  return u.pathname === '/remote' ? `${u.origin}/remote` : null;
}

/** A command id the page accepts: a positive whole number it can count past. */
const isCommandId = (id) => Number.isSafeInteger(id) && id > 0;

const remotePath = (pairing) => `/api/remote/${encodeURIComponent(pairing.id)}`;

/** The private link for the phone: the service's page, the pairing and the phone's key. */
export function pairingLink(base, pairing) {
  const page = pairing.link || String(base || '').replace(/\/+$/, '') + '/remote';
  return `${page}#room=${encodeURIComponent(pairing.id)}&key=${encodeURIComponent(REMOTE_KEY_PREFIX + pairing.controller)}`;
}

class CallError extends Error {
  constructor(message, status = 0, fromService = false) {
    super(message);
    this.status = status;
    this.fromService = fromService;
  }
}

// One request with its deadline: the deadline rejects at once and aborts the fetch.
function callService({ fetchFn, setTimer, clearTimer }, method, path, { body, auth } = {}) {
  const ctl = typeof AbortController === 'function' ? new AbortController() : null;
  let deadline = null;
  const late = new Promise((_, reject) => {
    deadline = setTimer(() => {
      ctl?.abort();
      reject(new CallError(PAIRING_TEXT.late));
    }, REMOTE_CALL_MS);
  });
  const headers = { 'content-type': 'application/json' };
  if (auth) headers.authorization = `Bearer ${REMOTE_KEY_PREFIX}${auth}`;
  const init = { method, headers, signal: ctl?.signal };
  if (body !== undefined) init.body = JSON.stringify(body);
  const answer = (async () => {
    let res;
    try {
      res = await fetchFn(path, init);
    } catch {
      throw new CallError(PAIRING_TEXT.unreachable);
    }
    let json = null;
    try {
      const text = await res.text();
      json = text ? JSON.parse(text) : null;
    } catch {
      json = null;
    }
    return { ok: res.ok, status: res.status, json };
  })();
  answer.catch(() => {});
  return Promise.race([answer, late]).finally(() => clearTimer(deadline));
}

const messageOf = (json) => (json && typeof json.message === 'string' && json.message.trim() ? json.message.trim() : '');

function statusOf(reader) {
  const s = reader.status() || {};
  const progress = Number(s.progress);
  return {
    active: Boolean(s.active),
    running: Boolean(s.running),
    mode: ['voice', 'auto', 'off'].includes(s.mode) ? s.mode : 'off',
    progress: Number.isFinite(progress) ? Math.max(0, Math.min(100, Math.round(progress))) : 0,
  };
}

function runCommand(reader, command) {
  if (!reader.canRun()) return;
  if (command === 'play') {
    if (!reader.live()) reader.play();
  } else if (command === 'pause') reader.pause();
  else if (command === 'restart') reader.restart();
  else if (command === 'up') reader.nudge(-1);
  else if (command === 'down') reader.nudge(1);
}

/**
 * deps:
 *   fetch(url, init)          the page's fetch (the desktop's proxy adds the device key)
 *   now(), setTimeout, clearTimeout
 *   base()                    where the service's pages are
 *   view: { pairEnabled(on), details(link | null), status(text), selectLink() }
 *   reader: { status() → {active, running, mode, progress}, canRun(), live(),
 *             play(), pause(), restart(), nudge(direction) }
 *   clipboard(text) → promise
 */
export function createPhonePairing(deps) {
  const fetchFn = deps.fetch;
  const now = deps.now || (() => Date.now());
  const setTimer = deps.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimeout || ((h) => clearTimeout(h));
  const base = deps.base || (() => '');
  const view = deps.view;
  const reader = deps.reader;
  const clipboard = deps.clipboard || (() => Promise.reject(new Error('no clipboard')));

  let pairing = null;
  let timer = null;
  let remoteAfter = 0;
  let generation = 0;
  let creating = null; // the generation of a creation in flight
  let lastStatus = null; // {pairing, json, at}
  const io = { fetchFn, setTimer, clearTimer };
  const request = (method, path, opts) => callService(io, method, path, opts);
  const readerStatus = () => statusOf(reader);
  const run = (command) => runCommand(reader, command);

  async function remoteCall(method, body, p) {
    if (!p) throw new CallError(PAIRING_TEXT.noPairing);
    const json = method === 'POST' ? JSON.stringify(body) : null;
    if (method === 'POST' && lastStatus && lastStatus.pairing === p && lastStatus.json === json &&
        now() - lastStatus.at < REMOTE_HEARTBEAT_MS) {
      return null;
    }
    const path = method === 'GET' ? `${remotePath(p)}?after=${encodeURIComponent(String(remoteAfter))}` : remotePath(p);
    const r = await request(method, path, { body, auth: p.host });
    if (!r.ok) throw new CallError(messageOf(r.json) || PAIRING_TEXT.interrupted, r.status, Boolean(messageOf(r.json)));
    if (method === 'POST') lastStatus = { pairing: p, json, at: now() };
    return r.json;
  }

  async function tick(p, gen) {
    timer = null;
    const current = () => gen === generation && pairing === p;
    if (!current()) return;
    if (now() > p.expires) {
      end();
      return;
    }
    try {
      await remoteCall('POST', readerStatus(), p);
      if (!current()) return;
      const answer = await remoteCall('GET', undefined, p);
      if (!current()) return;
      const commands = answer && Array.isArray(answer.commands) ? answer.commands : [];
      for (const c of commands) {
        if (!current()) return;
        if (!c || !isCommandId(c.id) || c.id <= remoteAfter) continue;
        remoteAfter = c.id;
        if (REMOTE_COMMANDS.includes(c.command)) run(c.command);
      }
      if (!current()) return;
      view.status(PAIRING_TEXT.active);
    } catch (err) {
      if (!current()) return;
      if (err.status === 401 || err.status === 403 || err.status === 404) {
        end(err.fromService ? err.message : PAIRING_TEXT.serviceEnded);
        return;
      }
      view.status(err.message);
    }
    if (current()) timer = setTimer(() => tick(p, gen), REMOTE_TICK_MS);
  }

  async function pair() {
    if (creating !== null || pairing) return;
    const gen = ++generation;
    creating = gen;
    view.pairEnabled(false);
    try {
      const r = await request('POST', '/api/remote', { body: {} });
      if (!r.ok) throw new CallError(messageOf(r.json) || PAIRING_TEXT.signIn, r.status);
      const made = pairingRecord(r.json);
      if (!made) {
        // the service may still hold what it answered: end it when its id can be named
        const id = r.json && typeof r.json.id === 'string' && PAIRING_ID.test(r.json.id) ? r.json.id : null;
        const host = r.json && typeof r.json.host === 'string' && PAIRING_KEY.test(r.json.host) ? r.json.host : null;
        if (id && host) request('DELETE', remotePath({ id }), { auth: host }).catch(() => {});
        throw new CallError(PAIRING_TEXT.unusable);
      }
      if (gen !== generation) {
        // ended while it was being made: the service lets go of it too
        request('DELETE', remotePath(made), { auth: made.host }).catch(() => {});
        return;
      }
      pairing = made;
      remoteAfter = 0;
      lastStatus = null;
      view.details(pairingLink(base(), made));
      tick(made, gen);
    } catch (err) {
      if (gen === generation) {
        view.status(err.message);
        view.pairEnabled(true);
      }
    } finally {
      if (creating === gen) creating = null;
    }
  }

  function end(message = '') {
    const had = pairing;
    const gen = ++generation;
    if (timer !== null) clearTimer(timer);
    timer = null;
    pairing = null;
    creating = null;
    remoteAfter = 0;
    lastStatus = null;
    view.details(null);
    view.pairEnabled(true);
    view.status(message ? message + PAIRING_TEXT.again : PAIRING_TEXT.ended);
    if (!had || message || now() > had.expires) return Promise.resolve();
    return remoteCall('DELETE', undefined, had).then(() => {}, () => {
      if (gen === generation) view.status(PAIRING_TEXT.cleanup);
    });
  }

  async function copyLink() {
    const p = pairing;
    if (!p) return;
    try {
      await clipboard(pairingLink(base(), p));
      if (pairing === p) view.status(PAIRING_TEXT.copied);
    } catch {
      if (pairing === p) {
        view.selectLink();
        view.status(PAIRING_TEXT.select);
      }
    }
  }

  return {
    pair,
    end,
    copyLink,
    paired: () => pairing !== null,
    creating: () => creating !== null,
    state: () => ({ pairing, remoteAfter, generation, creating, ticking: timer !== null }),
  };
}
