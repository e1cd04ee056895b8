// The local account service: the routes over a durable store, on 127.0.0.1 only.
import http from 'node:http';
import { createStore } from './store.js';
import { createRoutes } from './routes.js';
import { createCommitter, readAccountFile } from './persistence.js';
import { loadOrCreateVoiceSecret, mintVoiceToken } from './voice-token.js';
import { accountFile, dataFolder, voiceTokenKeyFile } from './paths.js';
import { authOf, BodyTooLarge, parseJson, readBody, send } from './http-io.js';

export const DEFAULT_PORT = 47810;
export const SERVICE_NAME = 'orlavoce-account';
const HOST = '127.0.0.1';
const MAX_REQUEST_BYTES = 16 * 1024 * 1024;
const SETTINGS = Object.freeze({ legalRevision: '2026-01', legacyScripts: false, legacyTruncated: false, meWithoutUser: false, maxBodyBytes: 0 });
const READS = new Set(['GET', 'HEAD']);

const fail = (status, error, message) => ({ status, json: { error, message } });

export async function startAccountServer({
  port = DEFAULT_PORT, file = accountFile(dataFolder()), keyFile = voiceTokenKeyFile(dataFolder()), log = () => {},
} = {}) {
  const store = createStore();
  const data = await readAccountFile(file);
  if (data) store.restore(data);
  const secret = loadOrCreateVoiceSecret(keyFile);
  const route = createRoutes(store, SETTINGS, {
    mail: null,
    minPassword: 8,
    mintVoiceToken: (user) => mintVoiceToken(secret, user.id),
  });
  const committer = createCommitter({ store, file, onError: (e) => log(`could not save the account file: ${e.message}`) });
  let boundPort = port;

  async function answer(req) {
    // Only this machine's own names: a page elsewhere whose name was pointed at 127.0.0.1 gets nothing.
    const host = String(req.headers.host || '');
    if (host !== `${HOST}:${boundPort}` && host !== `localhost:${boundPort}`) {
      return fail(403, 'wrong_host', `This service answers only at ${HOST}:${boundPort}.`);
    }
    const url = new URL(req.url, `http://${HOST}`);
    if (req.method === 'GET' && url.pathname === '/health') return { status: 200, json: { ok: true, service: SERVICE_NAME } };
    let text;
    try {
      text = await readBody(req, MAX_REQUEST_BYTES);
    } catch (e) {
      if (e instanceof BodyTooLarge) return { ...fail(413, 'too_large', 'The request is too large.'), close: true };
      throw e;
    }
    const body = parseJson(text);
    if (text && body === undefined && !READS.has(req.method)) return fail(400, 'invalid_json', 'The request body is not JSON.');
    const epoch = committer.epoch;
    const out = await route({ req, url, body, text, auth: authOf(store, req) });
    if (!READS.has(req.method)) {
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
    answer(req)
      .catch((e) => {
        log(`failed: ${req.method} ${req.url?.split('?')[0]}: ${e.stack || e}`);
        return fail(500, 'internal', 'The account service failed on this request.');
      })
      .then((out) => {
        if (out.close) res.setHeader('connection', 'close');
        send(res, out.status, out);
        if (out.close) res.on('finish', () => req.socket.destroy());
        log(`${req.method} ${String(req.url).split('?')[0]} ${out.status} ${Date.now() - started}ms`);
      });
  });
  server.headersTimeout = 10_000;
  server.requestTimeout = 60_000;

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
    close: () => new Promise((resolve) => {
      server.close(() => resolve());
      server.closeIdleConnections();
    }),
  };
}
