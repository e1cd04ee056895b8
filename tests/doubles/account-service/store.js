// The account double's data: users, device keys, browser sessions, scripts with revisions and
// phone-remote pairings. Plain in-memory maps; nothing is written anywhere.
import { randomBytes } from 'node:crypto';

const token = (n = 18) => randomBytes(n).toString('base64url');

export function createStore({ now = () => Date.now() } = {}) {
  let lastStamp = 0;
  // Revision times only ever grow, even when two writes land in the same millisecond.
  const stamp = () => (lastStamp = Math.max(now(), lastStamp + 1));

  const users = new Map(); // email -> user
  const keys = new Map(); // device key -> {email, label, installation_id}
  const sessions = new Map(); // session cookie -> email
  const scripts = new Map(); // email -> Map(id -> row)
  const pairings = new Map(); // id -> pairing
  let seq = 0; // change sequence for the paged pull: every write takes the next number

  function addUser({ email, password = 'secret', name = '', emailVerified = true } = {}) {
    if (!email) throw new Error('addUser needs an email');
    const user = { id: 'u_' + token(6), email, password, name, emailVerified };
    users.set(email.toLowerCase(), user);
    return user;
  }

  const findUser = (email) => users.get(String(email || '').toLowerCase()) || null;

  function issueKey(email, { key = 'dk_' + token(), label = 'Desktop', installation_id = null } = {}) {
    if (!findUser(email)) throw new Error(`no user ${email}`);
    keys.set(key, { email: findUser(email).email, label, installation_id });
    return key;
  }

  function userForKey(key) {
    const k = keys.get(key);
    return k ? findUser(k.email) : null;
  }

  function openSession(email) {
    const sid = token();
    sessions.set(sid, findUser(email).email);
    return sid;
  }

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
    seq = 0;
  }

  return {
    users, keys, sessions, scripts, pairings,
    addUser, findUser, issueKey, userForKey, openSession, userScripts, putScript, reset,
    stamp, token, now,
    nextSeq: () => ++seq,
  };
}
