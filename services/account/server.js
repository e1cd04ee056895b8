// The local account service: the routes over a durable store, on 127.0.0.1 only.
import http from 'node:http';
import { createRoutes } from './routes/routes.js';
import { FORM_PATHS } from './pages/account-pages.js';
import { createLanRemote, lanAddress, DEFAULT_LAN_PORT } from './lan-remote.js';
import { createRemote } from './remote.js';
import { openAccountData } from './account-data.js';
import { loadOrCreateVoiceSecret, mintVoiceToken } from './voice-token.js';
import { accountFile, dataFolder, voiceTokenKeyFile } from './paths.js';
import { authOf, BodyTooLarge, parseJson, readBody, send } from './http-io.js';
import { createBodyBudget } from './body-budget.js';

export const DEFAULT_PORT = 47810;
export const SERVICE_NAME = 'orlavoce-account';
const HOST = '127.0.0.1';
const MAX_REQUEST_BYTES = 16 * 1024 * 1024;
// A request that names no account (a sign-up, a sign-in, a pairing's status) is small: its body
// is refused past this on its declared length, unread, and all of them together hold at most
// UNSIGNED_BUDGET bytes being read at once.
const UNSIGNED_MAX_BYTES = 64 * 1024;
const UNSIGNED_BUDGET = 4 * 1024 * 1024;
// What all request bodies being read hold at once, signed in or not: two of the largest.
export const BODY_BUDGET = 2 * MAX_REQUEST_BYTES;
const DRAIN_BYTES = 64 * 1024 * 1024; // the most of a refused body read and dropped
const DRAIN_MS = 10_000; // and the longest it is waited for
const SETTINGS = Object.freeze({ legalRevision: '2026-01', legacyScripts: false, legacyTruncated: false, meWithoutUser: false, maxBodyBytes: 0 });
const READS = new Set(['GET', 'HEAD']);
// The reads answered at once from what the disk holds, even while a save is in flight: those
// that need only the durable data. The account pages (their form tokens belong to the live
// routes), the hand-off (it opens a session) and the pairings (they live only in memory) wait
// for the changes before them to be saved and answer from the live store.
const SAVED_READS = new Set(['GET /api/scripts', 'GET /api/auth/me', 'HEAD /api/scripts', 'HEAD /api/auth/me']);

const fail = (status, error, message) => ({ status, json: { error, message } });

// A body's media type is JSON: "application/json", with or without parameters.
const isJson = (type) => /^application\/json\s*(;|$)/i.test(String(type || ''));
const url0 = (req) => String(req.url || '').split('?')[0];
const isForm = (type) => /^application\/x-www-form-urlencoded\s*(;|$)/i.test(String(type || ''));
function refererOrigin(referer) {
  try {
    return referer ? new URL(referer).origin : undefined;
  } catch {
    return undefined;
  }
}

// Reads and drops what is left of a refused body; a connection still sending after the most
// that is dropped, or past the while given to it, goes.
function drainBody(req, socket) {
  let dropped = 0;
  const gone = setTimeout(() => socket?.destroy(), DRAIN_MS);
  req.on('data', (c) => {
    dropped += c.length;
    if (dropped > DRAIN_BYTES) socket?.destroy();
  });
  req.once('end', () => clearTimeout(gone));
  req.once('close', () => clearTimeout(gone));
  req.resume();
}

export async function startAccountServer({
  port = DEFAULT_PORT, file = accountFile(dataFolder()), keyFile = voiceTokenKeyFile(dataFolder()), log = () => {},
  now, diskGate, quota, phoneAddress = () => lanAddress(), phonePort = DEFAULT_LAN_PORT, bodyBudget = BODY_BUDGET,
} = {}) {
  const { store, saved, committer } = await openAccountData({ file, now, gate: diskGate, log });
  const lan = createLanRemote({ remote: createRemote(store), store, address: phoneAddress, port: phonePort, log });
  const secret = loadOrCreateVoiceSecret(keyFile);
  const routesOver = (over) => createRoutes(over, SETTINGS, {
    mail: null,
    minPassword: 8,
    mintVoiceToken: (user) => mintVoiceToken(secret, user.id),
    ...(now ? { voiceTokens: { now } } : {}),
    ...(quota ? { quota } : {}),
    phoneLink: () => lan.open(),
  });
  const route = routesOver(store);
  const savedRoute = routesOver(saved);
  let boundPort = port;
  const bodies = createBodyBudget({ total: bodyBudget, unsignedShare: UNSIGNED_BUDGET });
  const ownOrigins = () => [`http://${HOST}:${boundPort}`, `http://localhost:${boundPort}`];

  async function answer(req) {
    // Only this machine's own names: a page elsewhere whose name was pointed at 127.0.0.1 gets nothing.
    const host = String(req.headers.host || '');
    if (host !== `${HOST}:${boundPort}` && host !== `localhost:${boundPort}`) {
      return fail(403, 'wrong_host', `This service answers only at ${HOST}:${boundPort}.`);
    }
    const url = new URL(req.url, `http://${HOST}`);
    if (req.method === 'GET' && url.pathname === '/health') return { status: 200, json: { ok: true, service: SERVICE_NAME } };
    // The program's own requests carry no Origin; a page of another site always does.
    const origin = req.headers.origin;
    if (!READS.has(req.method) && origin !== undefined && !ownOrigins().includes(origin)) {
      return fail(403, 'wrong_origin', 'This service takes changes only from Orlavoce itself.');
    }
    const auth = authOf(store, req);
    const signed = Boolean(auth.user);
    const limit = signed ? MAX_REQUEST_BYTES : UNSIGNED_MAX_BYTES;
    const declared = Number(req.headers['content-length']);
    if (!signed && declared > limit) return { ...fail(413, 'too_large', 'The request is too large.'), close: true };
    // what this request may hold while it is read: its declared length, else the most it may send
    // (nothing for a body refused on its declared length, unread)
    const hasBody = req.headers['content-length'] !== undefined || req.headers['transfer-encoding'] !== undefined;
    const reserve = !hasBody || declared > limit ? 0 : Number.isFinite(declared) ? declared : limit;
    if (!bodies.take(reserve, signed)) {
      return {
        ...fail(503, 'busy', 'The account service is busy. Try again in a moment.'), headers: [['retry-after', '1']],
        close: true, drain: signed && !(declared > DRAIN_BYTES),
      };
    }
    let text;
    try {
      text = await readBody(req, limit);
    } catch (e) {
      if (e instanceof BodyTooLarge) {
        return { ...fail(413, 'too_large', 'The request is too large.'), close: true, drain: signed && (e.read || declared <= DRAIN_BYTES) };
      }
      throw e;
    } finally {
      bodies.give(reserve, signed);
    }
    let form;
    if (req.method === 'POST' && FORM_PATHS.includes(url.pathname)) {
      // the account pages' forms: posted by a page of this very service, and by nothing else
      const from = origin ?? refererOrigin(req.headers.referer);
      if (!ownOrigins().includes(from)) return fail(403, 'wrong_origin', 'This form can be sent only from the account settings page.');
      if (!isForm(req.headers['content-type'])) return fail(415, 'form_required', 'Send the form as application/x-www-form-urlencoded.');
      form = Object.fromEntries(new URLSearchParams(text));
    } else if (text && !READS.has(req.method) && !isJson(req.headers['content-type'])) {
      return fail(415, 'json_required', 'Send the request body as application/json.');
    }
    const body = form ? undefined : parseJson(text);
    if (text && !form && body === undefined && !READS.has(req.method)) return fail(400, 'invalid_json', 'The request body is not JSON.');
    // A read answers only what the disk already holds, never a change it may yet lose.
    if (READS.has(req.method)) {
      if (SAVED_READS.has(`${req.method} ${url.pathname}`)) {
        return savedRoute({ req, url, body, text, form, auth: authOf(saved, req) });
      }
      await committer.flushed();
    }
    const epoch = committer.epoch;
    const out = await route({ req, url, body, text, form, auth: authOf(store, req) });
    // a change is answered once it is saved; so is a read that made one (the hand-off's session)
    if (!READS.has(req.method) || store.hasChanges()) {
      try {
        await committer.commit(epoch);
      } catch {
        return fail(503, 'not_saved', 'The account service could not save this change, so it was not made. Try again.');
      }
    }
    return out;
  }

  const server = http.createServer((req, res) => {
    const started = Date.now();
    const socket = req.socket;
    answer(req)
      .catch((e) => {
        log(`failed: ${req.method} ${req.url?.split('?')[0]}: ${e.stack || e}`);
        return fail(500, 'internal', 'The account service failed on this request.');
      })
      .then((out) => {
        if (res.destroyed || res.writableEnded) return;
        // The rest of a refused body is read and dropped (up to a bound, for a short while), so
        // a client still sending it gets the answer rather than a reset: closing a connection
        // with bytes unread resets it, and the reset can reach the client before the answer.
        if (out.drain) drainBody(req, socket);
        else if (out.close) res.setHeader('connection', 'close');
        send(res, out.status, out);
        if (out.close && !out.drain) res.on('finish', () => socket?.destroy());
        if (url0(req).startsWith('/api/remote')) lan.settle().catch(() => {});
        log(`${req.method} ${String(req.url).split('?')[0]} ${out.status} ${Date.now() - started}ms`);
      })
      .catch((e) => log(`could not answer ${req.method} ${String(req.url).split('?')[0]}: ${e.message}`));
  });
  server.on('clientError', (e, socket) => {
    if (socket.writable && !socket.destroyed) socket.end('HTTP/1.1 400 Bad Request\r\nconnection: close\r\ncontent-length: 0\r\n\r\n');
    else socket.destroy();
  });
  // pairings also end by expiring
  const sweep = setInterval(() => lan.settle().catch(() => {}), 30_000);
  sweep.unref();
  server.headersTimeout = 10_000;
  server.requestTimeout = 60_000;
  // An idle connection is kept well past the few seconds a client keeps one for reuse: closed
  // at the moment a busy client (whose timers run late) sends its next request on it, that
  // request is lost to a reset. Connections come only from this machine.
  server.keepAliveTimeout = 65_000;

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, HOST, resolve);
  });
  boundPort = server.address().port;
  return {
    url: `http://${HOST}:${boundPort}`,
    port: boundPort,
    file,
    keyFile,
    // the phone listener's address while one runs, else null
    get phoneUrl() {
      return lan.url;
    },
    close: async () => {
      clearInterval(sweep);
      await lan.close();
      await new Promise((resolve) => {
        server.close(() => resolve());
        server.closeIdleConnections();
      });
      await committer.close();
    },
  };
}
