// The local account service under load: 200 clients for 20 s over loopback, each request a read
// (the scripts pull or the signed-in check) or, one in four, a saved script write; requests a
// second, p50/p99 and errors. Then five rounds of writes ended by kill -9, each checked after the
// restart for every write that had been acknowledged. The clients run in a few worker threads,
// so one client thread's own work does not cap what is measured of the service.
//   node bench/account/load.mjs [clients=200] [seconds=20] [accounts=40] [threads=4]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { isMainThread, parentPort, Worker, workerData } from 'node:worker_threads';
import { request as sharedRequest } from './request.mjs';
import { tempFolder } from '../../tests/lib/temp-folders.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const CLIENTS = Number(process.argv[2] || 200);
const SECONDS = Number(process.argv[3] || 20);
const ACCOUNTS = Number(process.argv[4] || 40);
const THREADS = Number(process.argv[5] || 4);
const agent = new http.Agent({ keepAlive: true, maxSockets: CLIENTS + 8 });

// The service, its log going to a file as scripts/local-services.sh has it (a pipe read by this
// process would hold the service up whenever this process is slow to read it).
async function service(home) {
  const logFile = path.join(home, 'service.log');
  const out = fs.openSync(logFile, 'a');
  const from = fs.fstatSync(out).size; // a restarted service's lines come after the last one's
  const child = spawn(process.execPath, [path.join(ROOT, 'services/account/main.js'), '--port', '0'], {
    env: { ...process.env, XDG_DATA_HOME: home, OV_VOICE_TOKEN_KEY_FILE: '' }, stdio: ['ignore', out, out],
  });
  fs.closeSync(out);
  let exited = false;
  child.once('exit', () => (exited = true));
  const end = Date.now() + 20_000;
  for (;;) {
    const m = /account service at (http:\/\/127\.0\.0\.1:\d+)/.exec(fs.readFileSync(logFile).subarray(from, from + 64 * 1024).toString());
    if (m) return { child, url: new URL(m[1]) };
    if (exited || Date.now() > end) throw new Error('the service did not start: ' + fs.readFileSync(logFile, 'utf8').slice(-2000));
    await new Promise((r) => setTimeout(r, 20));
  }
}

const request = (url, method, p, opts = {}) => sharedRequest(url, method, p, { ...opts, agent });

async function accounts(url, n) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const user = { email: `load${i}@example.org`, password: 'load password', consent: true };
    await request(url, 'POST', '/api/auth/signup', { body: user });
    const { json } = await request(url, 'POST', '/api/auth/device-login', { body: user });
    out.push(json.key);
  }
  return out;
}

// CPU time the service has used, in ms (its own measure, whatever else loads the machine).
function cpuMs(pid) {
  const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(f[11]) + Number(f[12])) * 1000) / 100;
}

const quantile = (xs, q) => xs[Math.min(xs.length - 1, Math.floor(q * xs.length))];

// Clients `from` to `to` of a run, in this thread: {latencies, writeLatencies, errors, writes}.
async function clients({ url, keys, from, to, seconds, run }) {
  const latencies = [];
  const writeLatencies = [];
  let errors = 0;
  let writes = 0;
  const end = Date.now() + seconds * 1000;
  await Promise.all(Array.from({ length: to - from }, async (_, i) => {
    const c = from + i;
    const key = keys[c % keys.length];
    const id = `load-script-${run}-${c}`;
    let revision = 0;
    for (let i = 0; Date.now() < end; i++) {
      const t = process.hrtime.bigint();
      let r;
      if (i % 4 === 3) {
        r = await request(url, 'POST', '/api/scripts', { key, body: { id, name: id, body: JSON.stringify({ text: `round ${i}` }), base_revision: revision } });
        if (r.status === 200) { revision = r.json.revision; writes++; }
      } else {
        r = await request(url, 'GET', i % 2 ? '/api/auth/me' : '/api/scripts?since=0&limit=50', { key });
      }
      const ms = Number(process.hrtime.bigint() - t) / 1e6;
      latencies.push(ms);
      if (i % 4 === 3) writeLatencies.push(ms);
      if (r.status !== 200) errors++;
    }
  }));
  return { latencies, writeLatencies, errors, writes };
}

const inThread = (data) => new Promise((resolve, reject) => {
  const w = new Worker(fileURLToPath(import.meta.url), { workerData: data });
  w.once('message', resolve);
  w.once('error', reject);
});

let run = 0;
async function load(url, keys, seconds = SECONDS) {
  run++;
  const started = Date.now();
  const per = Math.ceil(CLIENTS / THREADS);
  const parts = await Promise.all(Array.from({ length: THREADS }, (_, i) => inThread({
    url: url.href, keys, from: i * per, to: Math.min(CLIENTS, (i + 1) * per), seconds, run,
  })));
  const took = (Date.now() - started) / 1000;
  const latencies = parts.flatMap((p) => p.latencies).sort((a, b) => a - b);
  const writing = parts.flatMap((p) => p.writeLatencies).sort((a, b) => a - b);
  const errors = parts.reduce((n, p) => n + p.errors, 0);
  const writes = parts.reduce((n, p) => n + p.writes, 0);
  return { requestsPerSecond: Math.round(latencies.length / took), p50Ms: +quantile(latencies, 0.5).toFixed(1), p99Ms: +quantile(latencies, 0.99).toFixed(1), writeP50Ms: +quantile(writing, 0.5).toFixed(1), writeP99Ms: +quantile(writing, 0.99).toFixed(1), errors, savedWrites: writes };
}

// Writes one account's script as fast as the service acknowledges them, kills the service with
// SIGKILL after `ms`, restarts it and answers whether the last acknowledged revision is there.
async function crashRound(home, ms, round) {
  const id = `crash-script-${round}`;
  const svc = await service(home);
  const [key] = await accounts(svc.url, 1);
  let acknowledged = 0;
  const writing = (async () => {
    for (;;) {
      const r = await request(svc.url, 'POST', '/api/scripts', { key, body: { id, name: 'c', body: '{}', base_revision: acknowledged } });
      if (r.status !== 200) return;
      acknowledged = r.json.revision;
    }
  })();
  await new Promise((r) => setTimeout(r, ms));
  svc.child.kill('SIGKILL');
  await writing;
  await new Promise((r) => svc.child.once('exit', r));
  const again = await service(home);
  const login = await request(again.url, 'POST', '/api/auth/device-login', { body: { email: 'load0@example.org', password: 'load password' } });
  const rows = (await request(again.url, 'GET', '/api/scripts?since=0', { key: login.json.key })).json.scripts;
  again.child.kill('SIGKILL');
  const kept = rows.find((r) => r.id === id)?.revision ?? 0;
  return { acknowledged, kept, lost: kept < acknowledged };
}

async function main() {
  const home = tempFolder('ov-account-load-');
  try {
    const svc = await service(home);
    const keys = await accounts(svc.url, ACCOUNTS);
    await load(svc.url, keys, 2); // warm-up
    const loadavgBefore = os.loadavg().map((x) => x.toFixed(1)).join(' ');
    const cpuBefore = cpuMs(svc.child.pid);
    const clientCpuBefore = process.cpuUsage();
    const result = await load(svc.url, keys);
    const requests = Math.max(1, Math.round(result.requestsPerSecond * SECONDS));
    result.serviceCpuMsPerRequest = +((cpuMs(svc.child.pid) - cpuBefore) / requests).toFixed(3);
    const client = process.cpuUsage(clientCpuBefore);
    // the clients' own CPU time (all their threads): what the load itself costs the machine
    result.clientCpuMsPerRequest = +((client.user + client.system) / 1000 / requests).toFixed(3);
    svc.child.kill('SIGKILL');
    const loadavg = os.loadavg().map((x) => x.toFixed(1)).join(' ');
    console.log(JSON.stringify({ clients: CLIENTS, seconds: SECONDS, accounts: ACCOUNTS, threads: THREADS, loadavgBefore, loadavg, ...result }));
    const crashHome = tempFolder('ov-account-crash-');
    const rounds = [];
    for (let i = 0; i < 5; i++) rounds.push(await crashRound(crashHome, 300 + 150 * i, i));
    console.log(JSON.stringify({ killed: rounds.length, lostAcknowledged: rounds.filter((r) => r.lost).length, rounds }));
  } finally {
    agent.destroy();
  }
}

if (isMainThread) await main();
else {
  parentPort.postMessage(await clients({ ...workerData, url: new URL(workerData.url) }));
  agent.destroy();
}
