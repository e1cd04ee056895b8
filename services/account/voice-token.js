// Short-lived voice tokens the relay checks: B64(payload) + "." + B64(HMAC-SHA256(secret, B64(payload)))
// with B64 = base64url without padding and payload the JSON {"v":1,"sub","exp","jti"}.
// The secret is 32 random bytes, kept as 64 lowercase hex characters and a newline in a 0600
// file that the relay reads too; whichever of the two starts first creates it.
import { createHmac, randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

export const VOICE_TOKEN_SECONDS = 120;
const KEY_TEXT = /^([0-9a-f]{64})\n?$/;
const READ_DEADLINE_MS = 2000; // another process may have made the file and not yet written it

function tryCreate(file) {
  const secret = randomBytes(32);
  let fd;
  try {
    fd = fs.openSync(file, 'wx', 0o600); // O_CREAT | O_EXCL
  } catch (e) {
    if (e.code === 'EEXIST') return null;
    throw e;
  }
  try {
    fs.writeSync(fd, secret.toString('hex') + '\n');
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  return secret;
}

const pause = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);

function readExisting(file) {
  const deadline = Date.now() + READ_DEADLINE_MS;
  for (;;) {
    const m = KEY_TEXT.exec(fs.readFileSync(file, 'utf8'));
    if (m) return Buffer.from(m[1], 'hex');
    if (Date.now() > deadline) {
      throw new Error(`The voice token key file ${file} does not hold 64 hex characters. Delete it and start again.`);
    }
    pause(50);
  }
}

// The secret in `file`, made now when there is none. Runs once at start, so it may block.
export function loadOrCreateVoiceSecret(file) {
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  return tryCreate(file) ?? readExisting(file);
}

export function mintVoiceToken(secret, userId, nowMs = Date.now()) {
  const payload = JSON.stringify({
    v: 1, sub: userId, exp: Math.floor(nowMs / 1000) + VOICE_TOKEN_SECONDS, jti: randomBytes(16).toString('base64url'),
  });
  const head = Buffer.from(payload, 'utf8').toString('base64url');
  const sig = createHmac('sha256', secret).update(head, 'ascii').digest('base64url');
  return `${head}.${sig}`;
}
