// The account service's data: users, device keys, browser sessions, scripts with revisions and
// phone-remote pairings, in memory. Device keys and session ids are kept only as SHA-256 digests
// and passwords only as scrypt hashes. The store is one record of maps, each changed only by the
// functions here; `createStore` answers the methods the service and its routes call.
// `snapshot()`/`restore()` give and take the durable part (everything but the short-lived
// pairings and hand-offs) as plain JSON (store-durable.js). Durable records are frozen and
// replaced on change; with `trackChanges` the store notes which ones changed (`takeChanges()`),
// and `recordOf()`/`putRecord()` read and set one by its reference (record-map.js).
import { createHash, randomBytes } from 'node:crypto';
import { hashPasswordSync, SERVICE_COST } from './passwords.js';
import { createChangeSet, RecordMap } from './record-map.js';
import { displayEmail, emailKey } from './validate.js';
import {
  clearDurable, dropScripts, keepCountersAtLeast, putRecord, recordOf, restore, rowsOf, snapshot,
} from './store-durable.js';

export const token = (n = 18) => randomBytes(n).toString('base64url');
const digest = (secret) => createHash('sha256').update(String(secret)).digest('hex');

// A map keyed by secrets that holds only their digests.
function secretMap(noted) {
  const byDigest = new RecordMap(noted);
  return {
    byDigest,
    get: (secret) => byDigest.get(digest(secret)),
    has: (secret) => byDigest.has(digest(secret)),
    set: (secret, value) => byDigest.set(digest(secret), value),
    delete: (secret) => byDigest.delete(digest(secret)),
    clear: () => byDigest.clear(),
  };
}

// Revision times only ever grow, even when two writes land in the same millisecond.
const stamp = (s) => (s.lastStamp = Math.max(s.now(), s.lastStamp + 1));

const findUser = (s, email) => s.users.get(emailKey(email)) || null;

// A key or session names the address it was issued to; it opens only that very account.
function userNamed(s, email) {
  const u = findUser(s, email);
  return u && u.email === email ? u : null;
}

// Never replaces an account (an address that exists in any spelling is refused) unless told
// to, as the test double's control does to seed a changed account.
function addUser(s, { email, password = 'secret', passwordHash, name = '', emailVerified = true, replace = false } = {}) {
  if (!email) throw new Error('addUser needs an email');
  if (findUser(s, email) && !replace) throw new Error(`an account for ${displayEmail(email)} exists`);
  const user = {
    id: 'u_' + token(9), email: displayEmail(email), name, emailVerified,
    passwordHash: passwordHash ?? hashPasswordSync(password, s.passwordCost),
  };
  s.users.set(emailKey(email), user);
  return user;
}

// Replaces an account's record by one with `fields` changed; answers the new record.
function updateUser(s, email, fields) {
  const user = findUser(s, email);
  if (!user) return user;
  const next = { ...user, ...fields };
  s.users.set(emailKey(email), next);
  return next;
}

function issueKey(s, email, { key = 'dk_' + token(24), label = 'Desktop', installation_id = null } = {}) {
  const user = findUser(s, email);
  if (!user) throw new Error(`no user ${email}`);
  s.keys.set(key, { email: user.email, label, installation_id, created: s.now() });
  return key;
}

function userForKey(s, key) {
  const k = key ? s.keys.get(key) : null;
  return k ? userNamed(s, k.email) : null;
}

// A revoked key takes the browser session of its sign-in with it.
function revokeKey(s, key) {
  const gone = s.keys.delete(key);
  const d = digest(key);
  for (const [sd, sess] of s.sessions.byDigest) if (sess.key === d) s.sessions.byDigest.delete(sd);
  return gone;
}

function openSession(s, email, key = null, { keyDigest = null } = {}) {
  const sid = token(24);
  s.sessions.set(sid, { email: findUser(s, email).email, key: key ? digest(key) : keyDigest });
  return sid;
}

const sessionOf = (s, sid) => (sid && s.sessions.has(sid) ? s.sessions.get(sid) : null);
const userForSession = (s, sid) => (sid && s.sessions.has(sid) ? userNamed(s, s.sessions.get(sid).email) : null);

// Every device key and browser session of the account except the device and the session
// given (digest and id) end; answers how many device keys ended.
function signOutOthers(s, email, { keepKeyDigest = null, keepSid = null } = {}) {
  const owner = findUser(s, email)?.email;
  const keepSession = keepSid ? digest(keepSid) : null;
  let ended = 0;
  for (const [d, k] of s.keys.byDigest) {
    if (k.email === owner && d !== keepKeyDigest) {
      s.keys.byDigest.delete(d);
      ended++;
    }
  }
  for (const [d, sess] of s.sessions.byDigest) {
    if (sess.email !== owner || d === keepSession) continue;
    if (keepKeyDigest !== null && sess.key === keepKeyDigest) continue;
    s.sessions.byDigest.delete(d);
  }
  return ended;
}

// The account, its device keys, sessions, scripts and pairings, all gone; answers how many
// scripts it held.
function deleteUser(s, email) {
  const k = emailKey(email);
  const user = s.users.get(k);
  if (!user) return 0;
  const held = [...(s.scripts.get(k)?.values() ?? [])].filter((r) => !r.deleted).length;
  signOutOthers(s, user.email);
  for (const [d, sess] of s.sessions.byDigest) if (sess.email === user.email) s.sessions.byDigest.delete(d);
  for (const [id, p] of s.pairings) if (p.email === user.email) s.pairings.delete(id);
  dropScripts(s, k);
  s.users.delete(k);
  return held;
}

// A code the system browser trades once, within `ms`, for a session of the account; the
// session remembers the device key that asked for it (its own device in the account pages).
// The code is good only while the device key or browser session that asked for it is, and
// only for that very account, not one registered later under the same address.
function issueHandoff(s, email, dest, ms, { key = null, session = null } = {}) {
  const code = token(18);
  const user = findUser(s, email);
  s.handoffs.set(code, {
    email: user.email, userId: user.id, dest, expires: s.now() + ms,
    key: key ? digest(key) : null, session: !key && session ? digest(session) : null,
  });
  return code;
}

function redeemHandoff(s, code) {
  if (!code || !s.handoffs.has(code)) return null;
  const h = s.handoffs.get(code);
  s.handoffs.delete(code);
  const asker = h.key ? s.keys.byDigest.has(h.key) : h.session !== null && s.sessions.byDigest.has(h.session);
  return h.expires >= s.now() && asker && userNamed(s, h.email)?.id === h.userId ? h : null;
}

// Stores a full row as given (for tests that seed the service); answers the stored row.
function putScript(s, email, row) {
  const stored = {
    id: row.id || 's_' + token(6),
    name: row.name ?? '',
    body: row.body ?? JSON.stringify({ rich: null, text: '' }),
    word_count: row.word_count ?? 0,
    folder: row.folder ?? '',
    pinned: row.pinned ?? false,
    revision: row.revision ?? 1,
    updated_at: row.updated_at ?? stamp(s),
    deleted: row.deleted ?? false,
    seq: ++s.seq,
  };
  rowsOf(s, emailKey(email)).set(stored.id, stored);
  return { ...stored };
}

// Pairings past their end go; answers how many are left.
function endExpiredPairings(s) {
  const now = s.now();
  for (const [id, p] of s.pairings) if (p.expires < now) s.pairings.delete(id);
  return s.pairings.size;
}

function reset(s) {
  clearDurable(s);
  s.pairings.clear();
  s.handoffs.clear();
}

// The store's record: every map it keeps, its counters and its clock.
function storeRecord({ now, passwordCost, trackChanges }) {
  const changes = createChangeSet(trackChanges);
  return {
    now,
    passwordCost,
    changes,
    lastStamp: 0,
    seq: 0, // change sequence for the paged pull: every write takes the next number
    users: new RecordMap(changes.noter('u')), // emailKey -> {id, email, name, emailVerified, passwordHash}
    keys: secretMap(changes.noter('k')), // device key -> {email, label, installation_id, created}
    sessions: secretMap(changes.noter('s')), // session cookie -> {email, key: digest of the device key it came with, or null}
    scripts: new Map(), // emailKey -> RecordMap(id -> row)
    newRows: (account) => new RecordMap(changes.noter('r', account)),
    // Accounts of an older file whose addresses now spell one another's: kept whole in the file,
    // never merged into the first, and not reachable until someone sorts them out by hand.
    setAside: [],
    pairings: new Map(), // id -> pairing (not kept across restarts)
    handoffs: secretMap(), // one-time browser sign-in code -> {email, dest, expires} (not kept)
  };
}

export function createStore({ now = () => Date.now(), passwordCost = SERVICE_COST, trackChanges = false } = {}) {
  const s = storeRecord({ now, passwordCost, trackChanges });
  const rows = (email) => s.scripts.get(emailKey(email));
  return {
    now, passwordCost, token,
    stamp: () => stamp(s),
    nextSeq: () => ++s.seq,
    counters: () => ({ seq: s.seq, lastStamp: s.lastStamp }),
    keepCountersAtLeast: (c) => keepCountersAtLeast(s, c),
    setAside: () => s.setAside,
    // accounts, device keys and browser sessions
    addUser: (user) => addUser(s, user),
    findUser: (email) => findUser(s, email),
    confirmEmail: (email) => updateUser(s, email, { emailVerified: true }),
    setPasswordHash: (email, passwordHash) => updateUser(s, email, { passwordHash }),
    deleteUser: (email) => deleteUser(s, email),
    issueKey: (email, opts) => issueKey(s, email, opts),
    // what a device key was issued with, or null
    deviceKey: (key) => s.keys.get(key) ?? null,
    userForKey: (key) => userForKey(s, key),
    revokeKey: (key) => revokeKey(s, key),
    openSession: (email, key, opts) => openSession(s, email, key, opts),
    userForSession: (sid) => userForSession(s, sid),
    closeSession: (sid) => s.sessions.delete(sid),
    sessionOf: (sid) => sessionOf(s, sid),
    signOutOthers: (email, opts) => signOutOthers(s, email, opts),
    issueHandoff: (email, dest, ms, opts) => issueHandoff(s, email, dest, ms, opts),
    redeemHandoff: (code) => redeemHandoff(s, code),
    // scripts: rows are frozen records, replaced whole by setScript
    scriptsOf: (email) => [...(rows(email)?.values() ?? [])],
    scriptOf: (email, id) => rows(email)?.get(id) ?? null,
    setScript: (email, row) => rowsOf(s, emailKey(email)).set(row.id, row),
    putScript: (email, row) => putScript(s, email, row),
    // phone pairings: the records are the pairings' own, changed in place by remote.js
    pairing: (id) => s.pairings.get(id) ?? null,
    addPairing: (p) => s.pairings.set(p.id, p),
    endPairing: (id) => s.pairings.delete(id),
    pairingsOf: (email) => [...s.pairings.values()].filter((p) => p.email === email).length,
    endExpiredPairings: () => endExpiredPairings(s),
    endAllPairings: () => s.pairings.clear(),
    reset: () => reset(s),
    snapshot: () => snapshot(s),
    restore: (data) => restore(s, data),
    recordOf: (ref) => recordOf(s, ref),
    putRecord: (ref, record) => putRecord(s, ref, record),
    takeChanges: () => s.changes.take(),
    hasChanges: () => s.changes.size > 0,
  };
}
