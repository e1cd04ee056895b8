// The account service while many signed-in clients send large bodies at once: the service's
// resident memory (before, at its peak) and how long `/health` takes meanwhile, with what the
// large requests were answered.
//   node bench/account/body-budget.mjs [clients=50] [MiB=15]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { request as sharedRequest } from './request.mjs';
import { tempFolder } from '../../tests/lib/temp-folders.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const CLIENTS = Number(process.argv[2] || 50);
const SIZE = Number(process.argv[3] || 15) * 1024 * 1024;

function service(home) {
  const child = spawn(process.execPath, [path.join(ROOT, 'services/account/main.js'), '--port', '0'], {
    env: { ...process.env, XDG_DATA_HOME: home, OV_VOICE_TOKEN_KEY_FILE: '' }, stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (c) => {
      out += c;
      const m = /account service at (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      if (m) {
        child.stdout.resume();
        resolve({ child, url: new URL(m[1]) });
      }
    });
    child.once('exit', (code) => reject(new Error(`the service ended (${code}): ${out}`)));
  });
}

const request = (url, method, p, opts = {}) => sharedRequest(url, method, p, { ...opts, timeoutMs: 60_000 });

const residentMB = (pid) => Number(/VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

const home = tempFolder('ov-body-budget-');
const { child, url } = await service(home);
try {
  const user = { email: 'bodies@example.org', password: 'bench password', consent: true };
  await request(url, 'POST', '/api/auth/signup', { body: user });
  const keys = [];
  for (let i = 0; i < CLIENTS; i++) keys.push((await request(url, 'POST', '/api/auth/device-login', { body: user })).json.key);
  const big = Buffer.from(JSON.stringify({ id: 'bench-script', name: 'B', body: 'x'.repeat(SIZE - 100), base_revision: 0 }));

  const base = residentMB(child.pid);
  let peak = base;
  const watch = setInterval(() => { peak = Math.max(peak, residentMB(child.pid)); }, 10);
  let sending = true;
  const health = [];
  const probe = (async () => {
    while (sending) {
      const t0 = performance.now();
      await request(url, 'GET', '/health');
      health.push(performance.now() - t0);
      await new Promise((r) => setTimeout(r, 20));
    }
  })();
  const answers = await Promise.all(keys.map((key) => request(url, 'POST', '/api/scripts', { key, raw: big })));
  sending = false;
  await probe;
  clearInterval(watch);

  const counts = {};
  for (const a of answers) counts[a.status || a.error] = (counts[a.status || a.error] ?? 0) + 1;
  health.sort((a, b) => a - b);
  console.log(`${CLIENTS} signed-in clients, ${SIZE / 1024 / 1024} MiB each; load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`service RSS: ${base.toFixed(0)} MB before, ${peak.toFixed(0)} MB at the peak`);
  console.log(`/health: ${health.length} answers, p50 ${quantile(health, 0.5).toFixed(1)} ms, p99 ${quantile(health, 0.99).toFixed(1)} ms, max ${health.at(-1).toFixed(1)} ms`);
  console.log(`large requests answered: ${JSON.stringify(counts)}`);
} finally {
  const exited = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  await exited;
}
