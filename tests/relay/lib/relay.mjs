// Starts the real relay on a free loopback port with a key of its own, mints voice tokens the
// way the account service does, and speaks test sentences with espeak-ng.
import { spawn, execFileSync } from 'node:child_process';
import { createHmac, randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const RELAY_BIN = process.env.OV_RELAY_BIN || path.join(ROOT, 'build-test/orlavoce-relay');

export async function startRelay({ args = [], env = {}, keyFile: givenKeyFile } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'relay-test-'));
  const keyFile = givenKeyFile || path.join(dir, 'services/voice-token.key');
  const child = spawn(RELAY_BIN, ['--port', '0', '--key-file', keyFile, ...args], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('relay did not start: ' + stderr)), 10_000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (ws:\/\/\S+)/.exec(out);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`relay exited ${code}: ${stderr}`)); });
  });
  const key = Buffer.from(readFileSync(keyFile, 'utf8').trim(), 'hex');
  return {
    url,
    keyFile,
    key,
    child,
    stderr: () => stderr,
    mint: (claims = {}) => mintToken(key, claims),
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const b64url = (buf) => Buffer.from(buf).toString('base64url');

export function mintToken(key, { sub = 'user-1', exp = Math.floor(Date.now() / 1000) + 120, jti = randomBytes(12).toString('hex') } = {}) {
  const payload = b64url(JSON.stringify({ v: 1, sub, exp, jti }));
  const sig = createHmac('sha256', key).update(payload, 'ascii').digest();
  return `${payload}.${b64url(sig)}`;
}

// Opens a socket the way the page does and keeps every message and the close.
export function connect(url, token, { protocols, query = '' } = {}) {
  const offered = protocols || ['orlavoce.v1', ...(token === undefined ? [] : [`ov-token.${token}`])];
  const ws = new WebSocket(url + query, offered);
  const conn = { ws, messages: [], closed: null, opened: false };
  const waiters = [];
  const check = () => { for (const w of [...waiters]) if (w.test()) { waiters.splice(waiters.indexOf(w), 1); w.resolve(); } };
  ws.on('open', () => { conn.opened = true; check(); });
  ws.on('message', (data, isBinary) => {
    if (!isBinary) conn.messages.push(JSON.parse(data.toString()));
    check();
  });
  ws.on('close', (code, reason) => { conn.closed = { code, reason: reason.toString() }; check(); });
  ws.on('error', (err) => { conn.error = err; conn.closed = conn.closed || { code: -1, reason: String(err) }; check(); });
  conn.until = (test, label = 'condition', ms = 30_000) => new Promise((resolve, reject) => {
    if (test()) return resolve();
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${label}; got ${JSON.stringify(conn.messages.map((m) => m.type))} closed ${JSON.stringify(conn.closed)}`)), ms);
    waiters.push({ test, resolve: () => { clearTimeout(timer); resolve(); } });
  });
  conn.ofType = (type) => conn.messages.filter((m) => m.type === type);
  return conn;
}

// Speech as 16 kHz little-endian 16-bit mono PCM.
export function speak(text, { voice = 'en-us', rate = 160 } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'relay-speech-'));
  try {
    const wav = path.join(dir, 'speech.wav');
    execFileSync('espeak-ng', ['-v', voice, '-s', String(rate), '-w', wav, text]);
    // No dither: sox would add fresh noise on every run, and the recogniser hears a quiet
    // stretch differently each time.
    return execFileSync('sox', ['-D', wav, '-t', 'raw', '-r', '16000', '-e', 'signed', '-b', '16', '-c', '1', '-']);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export const silence = (seconds) => Buffer.alloc(Math.round(seconds * 16000) * 2);

// Sends PCM in 100 ms base64 text frames, as fast as the socket takes them.
export function sendPcm(ws, pcm, frameBytes = 3200) {
  for (let i = 0; i < pcm.length; i += frameBytes) ws.send(pcm.subarray(i, i + frameBytes).toString('base64'));
}
