// A local stand-in for the account service: every endpoint the program calls, a request log,
// and a control surface for faults (status codes, retry_after, delays, hangs, dropped
// replies, redirects, raw headers and bodies, legacy answers).
//
//   const svc = await startAccountService();      // 127.0.0.1, a free port
//   svc.control.addUser({email, password});
//   svc.control.fault({path: '/api/scripts', status: 503, retryAfter: 60});
//   svc.log()                                     // what arrived, in order
//
// `createAccountService()` gives the same without a server: its `handle(req, res)` can answer
// /api/ inside another server (the page tests' static server).
//
// The endpoints are the local account service's own (services/account), over a store that
// keeps nothing on disk; this file adds the settings, faults, log and control on top.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createStore } from '../../../services/account/store.js';
import { createRoutes } from '../../../services/account/routes/routes.js';
import { rowOut } from '../../../services/account/routes/script-routes.js';
import { authOf, parseJson, readBody, send } from '../../../services/account/http-io.js';
import { loadOrCreateVoiceSecret, mintVoiceToken } from '../../../services/account/voice-token.js';

const CHEAP_PASSWORD_COST = 1 << 10; // the double's users need no slow hashes

const DEFAULT_SETTINGS = {
  mailConfigured: true,
  confirmOnRequest: false, // answer as this machine's own service does: no mail, confirmed on request
  legalRevision: '2026-01',
  legacyScripts: false,
  legacyTruncated: false,
  meWithoutUser: false, // answer /api/auth/me 200 without `user` instead of 401 for a bad key
  maxBodyBytes: 0,
};

function matches(fault, method, url) {
  if (fault.method && fault.method.toUpperCase() !== method) return false;
  const p = fault.path;
  if (p === undefined) return true;
  if (p instanceof RegExp) return p.test(url.pathname + url.search);
  if (typeof p === 'string' && p.endsWith('*')) return url.pathname.startsWith(p.slice(0, -1));
  return url.pathname === p;
}

// The voice tokens' secret, in a file of its own that a relay under test can be pointed at
// (OV_VOICE_TOKEN_KEY_FILE). Made when first asked for; a folder made here goes at exit.
function voiceKey(given) {
  let file = given;
  let secret = null;
  const ensure = () => {
    if (!file) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-voice-key-'));
      process.once('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
      file = path.join(dir, 'voice-token.key');
    }
    secret ??= loadOrCreateVoiceSecret(file);
  };
  return {
    get file() {
      ensure();
      return file;
    },
    get secret() {
      ensure();
      return secret;
    },
  };
}

export function createAccountService({ now, voiceTokenKeyFile } = {}) {
  const store = createStore({ now, passwordCost: CHEAP_PASSWORD_COST });
  const settings = { ...DEFAULT_SETTINGS };
  const key = voiceKey(voiceTokenKeyFile);
  const route = createRoutes(store, settings, {
    mail: { send: () => settings.mailConfigured, local: () => settings.confirmOnRequest },
    minPassword: 1,
    mintVoiceToken: (user) => mintVoiceToken(key.secret, user.id, store.now()),
    // Page tests start and restart voice sessions far more often than a reader does.
    voiceTokens: { perMinute: 10_000 },
  });
  let faults = [];
  let entries = [];
  const held = new Set(); // replies kept open by a hang, ended by release() or close()

  async function applyFault(fault, req, res, ctx) {
    if (fault.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
    if (fault.drop) {
      req.socket.destroy();
      return true;
    }
    if (fault.dropReply) {
      // the request is carried out, then the connection closes before any reply
      if (!(ctx.text && ctx.body === undefined && req.method !== 'GET')) await route(ctx);
      req.socket.destroy();
      return true;
    }
    if (fault.hang) {
      held.add(res);
      res.on('close', () => held.delete(res));
      return true;
    }
    if (fault.conflict) {
      // as if another device had just written the script: a 409 with the row as stored now
      const id = req.method === 'DELETE' ? ctx.url.searchParams.get('id') : ctx.body?.id;
      const row = ctx.auth.user && typeof id === 'string' ? store.scriptOf(ctx.auth.user.email, id) : null;
      if (!row || row.deleted) return false;
      const script = rowOut(row, false);
      send(res, 409, { json: req.method === 'DELETE' ? { script } : { conflict: true, script } });
      return true;
    }
    if (fault.status === undefined && fault.legacy === undefined) return false; // a delay only
    if (fault.legacy !== undefined) {
      // a one-off legacy answer of the script list, then back to paged sync
      const keep = settings.legacyScripts;
      settings.legacyScripts = true;
      settings.legacyTruncated = fault.legacy === 'truncated';
      try {
        const out = await route(ctx);
        send(res, out.status, out);
      } finally {
        settings.legacyScripts = keep;
        settings.legacyTruncated = false;
      }
      return true;
    }
    const headers = Array.isArray(fault.headers) ? [...fault.headers] : Object.entries(fault.headers || {});
    let json = fault.json;
    let raw;
    if (fault.bodyBase64 !== undefined) raw = Buffer.from(fault.bodyBase64, 'base64');
    else if (typeof fault.body === 'string') raw = Buffer.from(fault.body);
    else if (fault.body !== undefined) json = fault.body;
    if (fault.retryAfter !== undefined) {
      json = { ...(json || {}), retry_after: fault.retryAfter };
      headers.push(['retry-after', String(fault.retryAfter)]);
    }
    if (json === undefined && raw === undefined && fault.status !== 204 && fault.status !== 304) {
      json = { error: 'fault', message: `Injected ${fault.status}` };
    }
    send(res, fault.status, { json, raw, headers });
    return true;
  }

  async function handle(req, res) {
    const text = await readBody(req);
    const url = new URL(req.url, 'http://127.0.0.1');
    const entry = {
      method: req.method, path: url.pathname + url.search, headers: { ...req.headers },
      authorization: req.headers.authorization ?? null, body: text, at: store.now(),
    };
    entries.push(entry);
    const body = parseJson(text);
    const ctx = { req, url, body, text, auth: authOf(store, req) };
    entry.user = ctx.auth.user?.email ?? null;

    const i = faults.findIndex((f) => matches(f, req.method, url));
    if (i >= 0) {
      const fault = faults[i];
      if (--fault.remaining <= 0) faults.splice(i, 1);
      entry.fault = true;
      if (await applyFault(fault, req, res, ctx)) return;
    }
    if (text && body === undefined && req.method !== 'GET') {
      send(res, 400, { json: { error: 'invalid_json', message: 'The request body is not JSON.' } });
      return;
    }
    const out = await route(ctx);
    send(res, out.status, out);
  }

  const control = {
    store,
    settings,
    reset() {
      store.reset();
      faults = [];
      entries = [];
      Object.assign(settings, DEFAULT_SETTINGS);
      control.release();
    },
    set(values) {
      Object.assign(settings, values);
    },
    addUser: (u) => store.addUser({ replace: true, ...u }),
    issueKey: (email, opts) => store.issueKey(email, opts),
    revokeKey: (k) => store.revokeKey(k),
    putScript: (email, row) => store.putScript(email, row),
    scripts: (email) => store.scriptsOf(email).map((r) => ({ ...r })),
    // The next `times` (default 1) requests that match answer as the fault says.
    fault(spec) {
      faults.push({ ...spec, remaining: spec.times ?? 1 });
    },
    clearFaults() {
      faults = [];
    },
    release() {
      for (const res of [...held]) res.destroy();
      held.clear();
    },
    pairing: (id) => store.pairing(id),
    remoteCommand(id, command) {
      const p = store.pairing(id);
      if (!p) throw new Error(`no pairing ${id}`);
      const c = { id: p.nextCommand++, command };
      p.commands.push(c);
      return c;
    },
    get voiceTokenKeyFile() {
      return key.file;
    },
    log: () => entries.map((e) => ({ ...e })),
    clearLog() {
      entries = [];
    },
  };

  return { handle, control, log: control.log, held };
}

// Control over HTTP, for tests that run the double as a separate process.
async function handleControl(svc, req, res) {
  const chunks = [];
  for await (const c of req) chunks.push(c);
  const text = Buffer.concat(chunks).toString('utf8');
  const url = new URL(req.url, 'http://127.0.0.1');
  const reply = (status, json) => {
    res.writeHead(status, { 'content-type': 'application/json' });
    res.end(JSON.stringify(json ?? null));
  };
  let body = {};
  try {
    body = text ? JSON.parse(text) : {};
  } catch {
    return reply(400, { error: 'invalid_json' });
  }
  const c = svc.control;
  try {
    const op = `${req.method} ${url.pathname.slice('/__control'.length)}`;
    switch (op) {
      case 'POST /reset': c.reset(); return reply(200, { ok: true });
      case 'POST /settings': c.set(body); return reply(200, { ...c.settings });
      case 'POST /users': return reply(200, c.addUser(body));
      case 'POST /keys': return reply(200, { key: c.issueKey(body.email, body) });
      case 'POST /scripts': return reply(200, c.putScript(body.email, body.row || {}));
      case 'GET /scripts': return reply(200, c.scripts(url.searchParams.get('email') || ''));
      case 'POST /faults': c.fault(body); return reply(200, { ok: true });
      case 'DELETE /faults': c.clearFaults(); return reply(200, { ok: true });
      case 'POST /release': c.release(); return reply(200, { ok: true });
      case 'GET /log': return reply(200, c.log());
      case 'DELETE /log': c.clearLog(); return reply(200, { ok: true });
      case 'POST /remote-command': return reply(200, c.remoteCommand(body.id, body.command));
      case 'GET /voice-token-key-file': return reply(200, { path: c.voiceTokenKeyFile });
      default: return reply(404, { error: 'no such control' });
    }
  } catch (e) {
    return reply(400, { error: String(e.message || e) });
  }
}

export async function startAccountService({ port = 0, host = '127.0.0.1', now, voiceTokenKeyFile } = {}) {
  const svc = createAccountService({ now, voiceTokenKeyFile });
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    const done = req.url.startsWith('/__control/') ? handleControl(svc, req, res) : svc.handle(req, res);
    done.catch((e) => {
      if (!res.headersSent) res.writeHead(500, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ error: 'double_failed', message: String(e.message || e) }));
    });
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const actual = server.address().port;
  return {
    url: `http://${host}:${actual}`,
    port: actual,
    control: svc.control,
    log: svc.log,
    handle: svc.handle,
    get voiceTokenKeyFile() {
      return svc.control.voiceTokenKeyFile;
    },
    close: () => new Promise((resolve) => {
      svc.control.release();
      for (const s of sockets) s.destroy();
      server.close(() => resolve());
    }),
  };
}
