// Passwords are kept only as salted scrypt hashes: "scrypt$N$r$p$<salt>$<hash>", base64url parts.
// The cost travels with the hash, so a hash made at one cost still checks after a change.
import { randomBytes, scrypt, scryptSync, timingSafeEqual } from 'node:crypto';

export const SERVICE_COST = 1 << 14; // about 16 MiB and a few tens of milliseconds per check
const R = 8;
const P = 1;
const KEY_BYTES = 32;

const maxmem = (n) => 256 * n * R; // room for scrypt's working memory at this cost

function format(n, salt, hash) {
  return ['scrypt', n, R, P, salt.toString('base64url'), hash.toString('base64url')].join('$');
}

function parse(stored) {
  const parts = String(stored || '').split('$');
  if (parts.length !== 6 || parts[0] !== 'scrypt') return null;
  const [n, r, p] = parts.slice(1, 4).map(Number);
  if (![n, r, p].every(Number.isSafeInteger)) return null;
  return { n, r, p, salt: Buffer.from(parts[4], 'base64url'), hash: Buffer.from(parts[5], 'base64url') };
}

export async function hashPassword(password, cost = SERVICE_COST) {
  const salt = randomBytes(16);
  const hash = await new Promise((resolve, reject) =>
    scrypt(password, salt, KEY_BYTES, { N: cost, r: R, p: P, maxmem: maxmem(cost) }, (e, k) => (e ? reject(e) : resolve(k))));
  return format(cost, salt, hash);
}

export function hashPasswordSync(password, cost = SERVICE_COST) {
  const salt = randomBytes(16);
  return format(cost, salt, scryptSync(password, salt, KEY_BYTES, { N: cost, r: R, p: P, maxmem: maxmem(cost) }));
}

// A check against no stored hash still costs one scrypt run, so a missing account and a wrong
// password take the same time.
let noUser;
const dummyHash = () => (noUser ??= hashPasswordSync('no such user', SERVICE_COST));

export async function checkPassword(password, stored) {
  const h = parse(stored ?? dummyHash()) || parse(dummyHash());
  const got = await new Promise((resolve, reject) =>
    scrypt(String(password), h.salt, h.hash.length, { N: h.n, r: h.r, p: h.p, maxmem: 256 * h.n * h.r }, (e, k) => (e ? reject(e) : resolve(k))));
  return stored != null && got.length === h.hash.length && timingSafeEqual(got, h.hash);
}
