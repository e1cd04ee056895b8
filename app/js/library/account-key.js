// Which storage partition belongs to a signed-in user: the account service's account
// key when it has one, else a key derived from the user's e-mail address.

const ACCOUNT_KEY = /^[A-Za-z0-9_-]{8,128}$/;

// 33 characters; part of every e-mail key, so it must never change.
export const EMAIL_KEY_PREFIX = 'orlavoce-script-library-mail-key:';

export function hasAccountKey(user) {
  return !!user && typeof user.accountKey === 'string' && ACCOUNT_KEY.test(user.accountKey);
}

function normalEmail(email) {
  return typeof email === 'string' ? email.trim().toLowerCase() : '';
}

function hex(bytes) {
  let s = '';
  for (const b of bytes) s += b.toString(16).padStart(2, '0');
  return s;
}

// Without a digest the address itself is the key, written so that two different
// addresses can never share one: letters a-z and digits stay, every other UTF-8
// byte becomes "%" and two hex digits, nothing is cut. The ":" keeps these keys
// apart from account keys and digest keys, which never contain one.
export function plainEmailKey(addr) {
  let s = 'e:';
  for (const b of new TextEncoder().encode(addr)) {
    const isPlain = (b >= 0x61 && b <= 0x7a) || (b >= 0x30 && b <= 0x39);
    s += isPlain ? String.fromCharCode(b) : '%' + b.toString(16).padStart(2, '0');
  }
  return s;
}

// "e" and the first 16 bytes of SHA-256 over the prefix and the address, in hex.
export async function emailKey(email, cryptoImpl = globalThis.crypto) {
  const addr = normalEmail(email);
  if (!addr) return null;
  const digest = cryptoImpl && cryptoImpl.subtle && cryptoImpl.subtle.digest;
  if (typeof digest === 'function') {
    try {
      const buf = await cryptoImpl.subtle.digest('SHA-256', new TextEncoder().encode(EMAIL_KEY_PREFIX + addr));
      return 'e' + hex(new Uint8Array(buf).subarray(0, 16));
    } catch {
      // An insecure context may expose the function and still refuse; fall through.
    }
  }
  return plainEmailKey(addr);
}

export async function keyFor(user, cryptoImpl = globalThis.crypto) {
  if (!user || typeof user !== 'object') return null;
  if (hasAccountKey(user)) return user.accountKey;
  return emailKey(user.email, cryptoImpl);
}
