// The account service's data: users, device keys, browser sessions, scripts with revisions and
// phone-remote pairings, in memory. Device keys and session ids are kept only as SHA-256 digests
// and passwords only as scrypt hashes. `snapshot()`/`restore()` give and take the durable part
// (everything but the short-lived pairings) as plain JSON.
import { createHash, randomBytes } from 'node:crypto';
import { hashPasswordSync, SERVICE_COST } from './passwords.js';

export const token = (n = 18) => randomBytes(n).toString('base64url');
const digest = (secret) => createHash('sha256').update(String(secret)).digest('hex');
const SNAPSHOT_VERSION = 1;

// A map keyed by secrets that holds only their digests.
function secretMap() {
  const byDigest = new Map();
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

export function createStore({ now = () => Date.now(), passwordCost = SERVICE_COST } = {}) {
  let lastStamp = 0;
  // Revision times only ever grow, even when two writes land in the same millisecond.
  const stamp = () => (lastStamp = Math.max(now(), lastStamp + 1));

  const users = new Map(); // lower-cased email -> {id, email, name, emailVerified, passwordHash}
  const keys = secretMap(); // device key -> {email, label, installation_id, created}
  const sessions = secretMap(); // session cookie -> {email, key: digest of the device key it came with, or null}
  const scripts = new Map(); // lower-cased email -> Map(id -> row)
  const pairings = new Map(); // id -> pairing (not kept across restarts)
  const handoffs = secretMap(); // one-time browser sign-in code -> {email, dest, expires} (not kept)
  let seq = 0; // change sequence for the paged pull: every write takes the next number

  const findUser = (email) => users.get(String(email || '').toLowerCase()) || null;

  function addUser({ email, password = 'secret', passwordHash, name = '', emailVerified = true } = {}) {
    if (!email) throw new Error('addUser needs an email');
    const user = {
      id: 'u_' + token(9), email, name, emailVerified,
      passwordHash: passwordHash ?? hashPasswordSync(password, passwordCost),
    };
    users.set(email.toLowerCase(), user);
    return user;
  }

  function confirmEmail(email) {
    const user = findUser(email);
    if (user) user.emailVerified = true;
    return user;
  }

  function issueKey(email, { key = 'dk_' + token(24), label = 'Desktop', installation_id = null } = {}) {
    const user = findUser(email);
    if (!user) throw new Error(`no user ${email}`);
    keys.set(key, { email: user.email, label, installation_id, created: now() });
    return key;
  }

  function userForKey(key) {
    const k = key ? keys.get(key) : null;
    return k ? findUser(k.email) : null;
  }

  // A revoked key takes the browser session of its sign-in with it.
  function revokeKey(key) {
    const gone = keys.delete(key);
    const d = digest(key);
    for (const [sd, sess] of sessions.byDigest) if (sess.key === d) sessions.byDigest.delete(sd);
    return gone;
  }

  function openSession(email, key = null) {
    const sid = token(24);
    sessions.set(sid, { email: findUser(email).email, key: key ? digest(key) : null });
    return sid;
  }

  // A code the system browser trades once, within `ms`, for a session of the account.
  function issueHandoff(email, dest, ms) {
    const code = token(18);
    handoffs.set(code, { email: findUser(email).email, dest, expires: now() + ms });
    return code;
  }

  function redeemHandoff(code) {
    if (!code || !handoffs.has(code)) return null;
    const h = handoffs.get(code);
    handoffs.delete(code);
    return h.expires >= now() && findUser(h.email) ? h : null;
  }

  const userForSession = (sid) => (sid && sessions.has(sid) ? findUser(sessions.get(sid).email) : null);
  const closeSession = (sid) => sessions.delete(sid);

  const userScripts = (email) => {
    const k = email.toLowerCase();
    if (!scripts.has(k)) scripts.set(k, new Map());
    return scripts.get(k);
  };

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

  function reset() {
    users.clear();
    keys.clear();
    sessions.clear();
    scripts.clear();
    pairings.clear();
    handoffs.clear();
    seq = 0;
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
    };
  }

  // Replaces everything durable with a snapshot; throws on one this code did not write.
  function restore(data) {
    if (!data || data.v !== SNAPSHOT_VERSION || !Array.isArray(data.users)) {
      throw new Error('not an account file this service can read');
    }
    reset();
    seq = Number(data.seq) || 0;
    lastStamp = Number(data.lastStamp) || 0;
    for (const u of data.users) users.set(u.email.toLowerCase(), { ...u });
    for (const { digest: d, ...k } of data.keys || []) keys.byDigest.set(d, k);
    for (const { digest: d, email, key = null } of data.sessions || []) sessions.byDigest.set(d, { email, key });
    for (const [email, rows] of Object.entries(data.scripts || {})) {
      scripts.set(email, new Map(rows.map((r) => [r.id, { ...r }])));
    }
  }

  return {
    users, keys, sessions, scripts, pairings, handoffs,
    issueHandoff, redeemHandoff, addUser, findUser, confirmEmail, issueKey, userForKey, revokeKey,
    openSession, userForSession, closeSession, userScripts, putScript, reset,
    snapshot, restore, stamp, token, now, passwordCost,
    nextSeq: () => ++seq,
  };
}
