// The durable part of the store record (store.js): as plain JSON (`snapshot`, `restore`), and
// one record at a time by its reference (`recordOf`, `putRecord`, record-map.js), which is how
// a save is written and brought back.
import { displayEmail, emailKey } from './validate.js';

const SNAPSHOT_VERSION = 1;

// An account's scripts, the map made when it is first asked for.
export function rowsOf(s, account) {
  if (!s.scripts.has(account)) s.scripts.set(account, s.newRows(account));
  return s.scripts.get(account);
}

// An account's scripts, all gone (each row noted).
export function dropScripts(s, account) {
  s.scripts.get(account)?.clear();
  s.scripts.delete(account);
}

export function clearDurable(s) {
  s.users.clear();
  s.keys.clear();
  s.sessions.clear();
  for (const account of [...s.scripts.keys()]) dropScripts(s, account);
  s.setAside = [];
  s.seq = 0;
}

export function snapshot(s) {
  return {
    v: SNAPSHOT_VERSION,
    seq: s.seq,
    lastStamp: s.lastStamp,
    users: [...s.users.values()],
    keys: [...s.keys.byDigest].map(([d, k]) => ({ digest: d, ...k })),
    sessions: [...s.sessions.byDigest].map(([d, sess]) => ({ digest: d, ...sess })),
    scripts: Object.fromEntries([...s.scripts].map(([email, rows]) => [email, [...rows.values()]])),
    ...(s.setAside.length ? { setAside: s.setAside } : {}),
  };
}

// The address a key or session of a restored file opens: the account's own spelling, or null
// for an address set aside or not kept.
function ownerIn(s, aside, email) {
  const u = s.users.get(emailKey(email)) || null;
  return u && emailKey(u.email) === emailKey(email) && !aside.some((a) => a.user.email === email) ? u.email : null;
}

// Replaces everything durable with a snapshot; throws on one this code did not write.
// Files of older versions keyed addresses by their lower case only; they are read under the
// one spelling now used. When two accounts come out as one address, the first keeps it and
// the other is set aside whole (answers the addresses set aside).
export function restore(s, data) {
  if (!data || data.v !== SNAPSHOT_VERSION || !Array.isArray(data.users)) {
    throw new Error('not an account file this service can read');
  }
  clearDurable(s);
  s.seq = Number(data.seq) || 0;
  s.lastStamp = Number(data.lastStamp) || 0;
  const oldScripts = data.scripts || {};
  const stored = (email) => oldScripts[email] || oldScripts[String(email).toLowerCase()] || [];
  const aside = [];
  for (const u of data.users) {
    const k = emailKey(u.email);
    if (s.users.has(k)) {
      aside.push({ user: { ...u }, scripts: stored(u.email) });
      continue;
    }
    s.users.set(k, { ...u, email: displayEmail(u.email) });
    const rows = rowsOf(s, k);
    for (const r of stored(u.email)) rows.set(r.id, { ...r });
  }
  s.setAside = [...(data.setAside || []), ...aside];
  for (const { digest: d, email, ...k } of data.keys || []) {
    const owner = ownerIn(s, aside, email);
    if (owner) s.keys.byDigest.set(d, { ...k, email: owner });
  }
  for (const { digest: d, email, key = null } of data.sessions || []) {
    const owner = ownerIn(s, aside, email);
    if (owner) s.sessions.byDigest.set(d, { email: owner, key });
  }
  return aside.map((a) => a.user.email);
}

// The record a reference names, or null.
export function recordOf(s, [kind, a, b]) {
  if (kind === 'u') return s.users.get(a) ?? null;
  if (kind === 'k') return s.keys.byDigest.get(a) ?? null;
  if (kind === 's') return s.sessions.byDigest.get(a) ?? null;
  if (kind === 'r') return s.scripts.get(a)?.get(b) ?? null;
  throw new Error(`no such record kind ${kind}`);
}

// Sets the record a reference names (null deletes it) without noting a change.
export function putRecord(s, [kind, a, b], record) {
  if (kind === 'u') s.users.put(a, record);
  else if (kind === 'k') s.keys.byDigest.put(a, record);
  else if (kind === 's') s.sessions.byDigest.put(a, record);
  else if (kind === 'r') rowsOf(s, a).put(b, record);
  else throw new Error(`no such record kind ${kind}`);
  if ((kind === 'u' || kind === 'r') && !s.users.has(a) && !s.scripts.get(a)?.size) s.scripts.delete(a);
}

export function keepCountersAtLeast(s, c) {
  s.seq = Math.max(s.seq, c.seq);
  s.lastStamp = Math.max(s.lastStamp, c.lastStamp);
}
