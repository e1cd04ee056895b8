// The account service's data: users, device keys, browser sessions, scripts with revisions and
// phone-remote pairings, in memory. Device keys and session ids are kept only as SHA-256 digests
// and passwords only as scrypt hashes. `snapshot()`/`restore()` give and take the durable part
// (everything but the short-lived pairings) as plain JSON. Durable records are frozen and
// replaced on change; with `trackChanges` the store notes which ones changed (`takeChanges()`),
// and `recordOf()`/`putRecord()` read and set one by its reference (record-map.js).
import { createHash, randomBytes } from 'node:crypto';
import { hashPasswordSync, SERVICE_COST } from './passwords.js';
import { createChangeSet, RecordMap } from './record-map.js';
import { displayEmail, emailKey } from './validate.js';

export const token = (n = 18) => randomBytes(n).toString('base64url');
const digest = (secret) => createHash('sha256').update(String(secret)).digest('hex');
const SNAPSHOT_VERSION = 1;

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
    get size() {
      return byDigest.size;
    },
  };
}

export function createStore({ now = () => Date.now(), passwordCost = SERVICE_COST, trackChanges = false } = {}) {
  const changes = createChangeSet(trackChanges);
  let lastStamp = 0;
  // Revision times only ever grow, even when two writes land in the same millisecond.
  const stamp = () => (lastStamp = Math.max(now(), lastStamp + 1));

  const users = new RecordMap(changes.noter('u')); // emailKey -> {id, email, name, emailVerified, passwordHash}
  const keys = secretMap(changes.noter('k')); // device key -> {email, label, installation_id, created}
  const sessions = secretMap(changes.noter('s')); // session cookie -> {email, key: digest of the device key it came with, or null}
  const scripts = new Map(); // emailKey -> RecordMap(id -> row)
  const rowsOf = (k) => {
    if (!scripts.has(k)) scripts.set(k, new RecordMap(changes.noter('r', k)));
    return scripts.get(k);
  };
  // An account's scripts, all gone (each row noted).
  const dropScripts = (k) => {
    scripts.get(k)?.clear();
    scripts.delete(k);
  };
  // Accounts of an older file whose addresses now spell one another's: kept whole in the file,
  // never merged into the first, and not reachable until someone sorts them out by hand.
  let setAside = [];
  const pairings = new Map(); // id -> pairing (not kept across restarts)
  const handoffs = secretMap(); // one-time browser sign-in code -> {email, dest, expires} (not kept)
  let seq = 0; // change sequence for the paged pull: every write takes the next number

  const findUser = (email) => users.get(emailKey(email)) || null;
  // A key or session names the address it was issued to; it opens only that very account.
  const userNamed = (email) => {
    const u = findUser(email);
    return u && u.email === email ? u : null;
  };

  // Never replaces an account (an address that exists in any spelling is refused) unless told
  // to, as the test double's control does to seed a changed account.
  function addUser({ email, password = 'secret', passwordHash, name = '', emailVerified = true, replace = false } = {}) {
    if (!email) throw new Error('addUser needs an email');
    if (findUser(email) && !replace) throw new Error(`an account for ${displayEmail(email)} exists`);
    const user = {
      id: 'u_' + token(9), email: displayEmail(email), name, emailVerified,
      passwordHash: passwordHash ?? hashPasswordSync(password, passwordCost),
    };
    users.set(emailKey(email), user);
    return user;
  }

  // Replaces an account's record by one with `fields` changed; answers the new record.
  function updateUser(email, fields) {
    const user = findUser(email);
    if (!user) return user;
    const next = { ...user, ...fields };
    users.set(emailKey(email), next);
    return next;
  }

  const confirmEmail = (email) => updateUser(email, { emailVerified: true });

  function issueKey(email, { key = 'dk_' + token(24), label = 'Desktop', installation_id = null } = {}) {
    const user = findUser(email);
    if (!user) throw new Error(`no user ${email}`);
    keys.set(key, { email: user.email, label, installation_id, created: now() });
    return key;
  }

  function userForKey(key) {
    const k = key ? keys.get(key) : null;
    return k ? userNamed(k.email) : null;
  }

  // A revoked key takes the browser session of its sign-in with it.
  function revokeKey(key) {
    const gone = keys.delete(key);
    const d = digest(key);
    for (const [sd, sess] of sessions.byDigest) if (sess.key === d) sessions.byDigest.delete(sd);
    return gone;
  }

  function openSession(email, key = null, { keyDigest = null } = {}) {
    const sid = token(24);
    sessions.set(sid, { email: findUser(email).email, key: key ? digest(key) : keyDigest });
    return sid;
  }

  const sessionOf = (sid) => (sid && sessions.has(sid) ? sessions.get(sid) : null);

  // Every device key and browser session of the account except the device and the session
  // given (digest and id) end; answers how many device keys ended.
  function signOutOthers(email, { keepKeyDigest = null, keepSid = null } = {}) {
    const owner = findUser(email)?.email;
    const keepSession = keepSid ? digest(keepSid) : null;
    let ended = 0;
    for (const [d, k] of keys.byDigest) {
      if (k.email === owner && d !== keepKeyDigest) {
        keys.byDigest.delete(d);
        ended++;
      }
    }
    for (const [d, sess] of sessions.byDigest) {
      if (sess.email !== owner || d === keepSession) continue;
      if (keepKeyDigest !== null && sess.key === keepKeyDigest) continue;
      sessions.byDigest.delete(d);
    }
    return ended;
  }

  const setPasswordHash = (email, passwordHash) => updateUser(email, { passwordHash });

  // The account, its device keys, sessions, scripts and pairings, all gone; answers how many
  // scripts it held.
  function deleteUser(email) {
    const k = emailKey(email);
    const user = users.get(k);
    if (!user) return 0;
    const held = [...(scripts.get(k)?.values() ?? [])].filter((r) => !r.deleted).length;
    signOutOthers(user.email);
    for (const [d, sess] of sessions.byDigest) if (sess.email === user.email) sessions.byDigest.delete(d);
    for (const [id, p] of pairings) if (p.email === user.email) pairings.delete(id);
    dropScripts(k);
    users.delete(k);
    return held;
  }

  // A code the system browser trades once, within `ms`, for a session of the account; the
  // session remembers the device key that asked for it (its own device in the account pages).
  // The code is good only while the device key or browser session that asked for it is, and
  // only for that very account, not one registered later under the same address.
  function issueHandoff(email, dest, ms, { key = null, session = null } = {}) {
    const code = token(18);
    const user = findUser(email);
    handoffs.set(code, {
      email: user.email, userId: user.id, dest, expires: now() + ms,
      key: key ? digest(key) : null, session: !key && session ? digest(session) : null,
    });
    return code;
  }

  function redeemHandoff(code) {
    if (!code || !handoffs.has(code)) return null;
    const h = handoffs.get(code);
    handoffs.delete(code);
    const asker = h.key ? keys.byDigest.has(h.key) : h.session !== null && sessions.byDigest.has(h.session);
    return h.expires >= now() && asker && userNamed(h.email)?.id === h.userId ? h : null;
  }

  const userForSession = (sid) => (sid && sessions.has(sid) ? userNamed(sessions.get(sid).email) : null);
  const closeSession = (sid) => sessions.delete(sid);

  const userScripts = (email) => rowsOf(emailKey(email));

  // Stores a full row as given (for tests that seed the service); answers the stored row.
  function putScript(email, row) {
    const rows = userScripts(email);
    const stored = {
      id: row.id || 's_' + token(6),
      name: row.name ?? '',
      body: row.body ?? JSON.stringify({ rich: null, text: '' }),
      word_count: row.word_count ?? 0,
      folder: row.folder ?? '',
      pinned: row.pinned ?? false,
      revision: row.revision ?? 1,
      updated_at: row.updated_at ?? stamp(),
      deleted: row.deleted ?? false,
      seq: ++seq,
    };
    rows.set(stored.id, stored);
    return { ...stored };
  }

  function clearDurable() {
    users.clear();
    keys.clear();
    sessions.clear();
    for (const k of [...scripts.keys()]) dropScripts(k);
    setAside = [];
    seq = 0;
  }

  function reset() {
    clearDurable();
    pairings.clear();
    handoffs.clear();
  }

  function snapshot() {
    return {
      v: SNAPSHOT_VERSION,
      seq,
      lastStamp,
      users: [...users.values()],
      keys: [...keys.byDigest].map(([d, k]) => ({ digest: d, ...k })),
      sessions: [...sessions.byDigest].map(([d, sess]) => ({ digest: d, ...sess })),
      scripts: Object.fromEntries([...scripts].map(([email, rows]) => [email, [...rows.values()]])),
      ...(setAside.length ? { setAside } : {}),
    };
  }

  // Replaces everything durable with a snapshot; throws on one this code did not write.
  // Files of older versions keyed addresses by their lower case only; they are read under the
  // one spelling now used. When two accounts come out as one address, the first keeps it and
  // the other is set aside whole (answers the addresses set aside).
  function restore(data) {
    if (!data || data.v !== SNAPSHOT_VERSION || !Array.isArray(data.users)) {
      throw new Error('not an account file this service can read');
    }
    clearDurable();
    seq = Number(data.seq) || 0;
    lastStamp = Number(data.lastStamp) || 0;
    const oldScripts = data.scripts || {};
    const stored = (email) => oldScripts[email] || oldScripts[String(email).toLowerCase()] || [];
    const aside = [];
    for (const u of data.users) {
      const k = emailKey(u.email);
      if (users.has(k)) {
        aside.push({ user: { ...u }, scripts: stored(u.email) });
        continue;
      }
      users.set(k, { ...u, email: displayEmail(u.email) });
      const rows = rowsOf(k);
      for (const r of stored(u.email)) rows.set(r.id, { ...r });
    }
    setAside = [...(data.setAside || []), ...aside];
    const owner = (email) => {
      const u = findUser(email);
      return u && emailKey(u.email) === emailKey(email) && !aside.some((a) => a.user.email === email) ? u.email : null;
    };
    for (const { digest: d, email, ...k } of data.keys || []) {
      if (owner(email)) keys.byDigest.set(d, { ...k, email: owner(email) });
    }
    for (const { digest: d, email, key = null } of data.sessions || []) {
      if (owner(email)) sessions.byDigest.set(d, { email: owner(email), key });
    }
    return aside.map((a) => a.user.email);
  }

  // The record a reference names, or null.
  function recordOf([kind, a, b]) {
    if (kind === 'u') return users.get(a) ?? null;
    if (kind === 'k') return keys.byDigest.get(a) ?? null;
    if (kind === 's') return sessions.byDigest.get(a) ?? null;
    if (kind === 'r') return scripts.get(a)?.get(b) ?? null;
    throw new Error(`no such record kind ${kind}`);
  }

  // Sets the record a reference names (null deletes it) without noting a change.
  function putRecord([kind, a, b], record) {
    if (kind === 'u') users.put(a, record);
    else if (kind === 'k') keys.byDigest.put(a, record);
    else if (kind === 's') sessions.byDigest.put(a, record);
    else if (kind === 'r') rowsOf(a).put(b, record);
    else throw new Error(`no such record kind ${kind}`);
    if ((kind === 'u' || kind === 'r') && !users.has(a) && !scripts.get(a)?.size) scripts.delete(a);
  }

  return {
    users, keys, sessions, scripts, pairings, handoffs, setAside: () => setAside,
    issueHandoff, redeemHandoff, addUser, findUser, confirmEmail, issueKey, userForKey, revokeKey,
    openSession, userForSession, closeSession, sessionOf, signOutOthers, setPasswordHash, deleteUser, userScripts, putScript, reset,
    snapshot, restore, stamp, token, now, passwordCost, recordOf, putRecord,
    takeChanges: () => changes.take(),
    hasChanges: () => changes.size > 0,
    nextSeq: () => ++seq,
    counters: () => ({ seq, lastStamp }),
    keepCountersAtLeast(c) {
      seq = Math.max(seq, c.seq);
      lastStamp = Math.max(lastStamp, c.lastStamp);
    },
  };
}
