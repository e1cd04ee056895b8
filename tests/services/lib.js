// Helpers for the local services' tests: temporary data folders, JSON calls, a service process,
// and a voice-token check written from the token format alone.
import { spawn } from 'node:child_process';
import { createHmac } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startAccountServer } from '../../services/account/server.js';
import { tempFolder as processTempFolder } from '../lib/temp-folders.mjs';
import { DEADLINE_MS, poll, WaitTimeout } from '../lib/wait.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const SERVICE_MAIN = path.join(ROOT, 'services/account/main.js');

// A data folder for a service. It goes when the test process ends, after every service started
// on it has exited: removed after its test, it went while the service killed there still ran.
export const tempFolder = () => processTempFolder('ov-account-test-');

// Polls until the condition holds, up to 15 s; answers whether it did.
export const until = (holds, ms = DEADLINE_MS) =>
  poll(holds, { ms, every: 10 }).then(() => true, (e) => { if (e instanceof WaitTimeout) return false; throw e; });

export async function call(base, method, p, { key, body, headers = {} } = {}) {
  const h = { ...headers };
  if (key) h.authorization = `Bearer ${key}`;
  if (body !== undefined) h['content-type'] = 'application/json';
  const res = await fetch(base + p, {
    method, headers: h, body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
    signal: AbortSignal.timeout(10_000),
  });
  const text = await res.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    json = null;
  }
  return { status: res.status, json, text, headers: res.headers };
}

// Runs services/account/main.js with its data under `dataHome`; resolves once it serves. The
// process is killed when the test ends, passed or failed.
export function spawnService(t, dataHome, { port = 0 } = {}) {
  const child = spawn(process.execPath, [SERVICE_MAIN, '--port', String(port)], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, OV_VOICE_TOKEN_KEY_FILE: '' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  t.after(() => child.kill('SIGKILL'));
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (c) => {
      out += c;
      const m = /account service at (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) resolve({ child, url: m[1], exited });
    });
    child.stderr.on('data', (c) => (out += c));
    child.once('exit', (code) => reject(new Error(`the service ended (${code}): ${out}`)));
  });
}

// The token's claims when its signature holds for `secret` (raw bytes), else null.
export function verifyVoiceToken(token, secret) {
  const parts = String(token).split('.');
  if (parts.length !== 2 || !parts.every((p) => /^[A-Za-z0-9_-]+$/.test(p))) return null;
  const expected = createHmac('sha256', secret).update(Buffer.from(parts[0], 'ascii')).digest();
  if (!expected.equals(Buffer.from(parts[1], 'base64url'))) return null;
  return JSON.parse(Buffer.from(parts[0], 'base64url').toString('utf8'));
}

export const readSecret = (file) => Buffer.from(fs.readFileSync(file, 'utf8').trim(), 'hex');

// The account service in-process on a free port, its files in `dir`, closed after the test.
export async function start(t, dir, opts = {}) {
  const svc = await startAccountServer({
    port: 0, file: path.join(dir, 'services/account.json'), keyFile: path.join(dir, 'services/voice-token.key'), ...opts,
  });
  t.after(() => svc.close());
  return svc;
}
