// The phone's way in: while at least one pairing exists, a second listener on this machine's
// local-network address serves the phone's page and the phone's two endpoints, and nothing
// else (no sign-in, no scripts, not the reader's half of a pairing). It stops when the last
// pairing ends or expires. The account API itself stays on loopback.
import http from 'node:http';
import os from 'node:os';
import { phonePage } from './remote-page.js';
import { parseJson, readBody, send } from './http-io.js';
import { createMissThrottle } from './miss-throttle.js';

export const DEFAULT_LAN_PORT = 47812;
const MAX_BODY = 4096;
// Connections this listener keeps at once, and how long one may take to send its request's
// headers: it shares the process's descriptors with the account API on loopback, which idle
// connections from the network must never starve.
export const LAN_MAX_CONNECTIONS = 64;
// Connections one device may hold at once (a phone's browser opens a few): one machine keeping
// idle sockets open must not take the slots of the paired phone.
export const LAN_CONNECTIONS_PER_ADDRESS = 8;
export const LAN_HEADERS_MS = 5_000;
const PHONE_ENDPOINT = /^\/api\/remote\/([^/]+)\/(reader|commands)$/;

// The address a phone on the same network reaches this machine at: the first IPv4 address of a
// network interface that is up and not loopback; null when there is none.
export function lanAddress(interfaces = os.networkInterfaces()) {
  for (const list of Object.values(interfaces)) {
    for (const a of list || []) if (a.family === 'IPv4' && !a.internal) return a.address;
  }
  return null;
}

const refuse = (status, error, message) => ({ status, json: { error, message } });

// Counts the open connections of each client address; a connection past the bound for its
// address is closed at once.
function boundPerAddress(server, max) {
  const open = new Map();
  server.on('connection', (socket) => {
    const from = socket.remoteAddress ?? '';
    const count = (open.get(from) ?? 0) + 1;
    if (count > max) {
      socket.destroy();
      return;
    }
    open.set(from, count);
    socket.once('close', () => {
      const left = open.get(from) - 1;
      if (left) open.set(from, left);
      else open.delete(from);
    });
  });
}

/**
 * remote: the pairings' router ({route(ctx, id, what)}); store: for its clock and its pairings.
 * address: () => the address to listen on, or null; port: the port to try first.
 */
export function createLanRemote({ remote, store, address = () => lanAddress(), port = DEFAULT_LAN_PORT, log = () => {} }) {
  let server = null;
  let starting = null;
  let base = null;
  const misses = createMissThrottle({ now: store.now });

  async function answer(req) {
    const url = new URL(req.url, 'http://phone.invalid');
    const own = base ? new URL(base) : null;
    if (!own || req.headers.host !== own.host) return refuse(403, 'wrong_host', 'Open the pairing link from Orlavoce.');
    if (req.method === 'GET' || req.method === 'HEAD') {
      const page = phonePage(url.pathname);
      if (page) return page;
    }
    const m = PHONE_ENDPOINT.exec(url.pathname);
    if (!m) return refuse(404, 'not_found', 'Not here.');
    if (req.method === 'POST') {
      if (req.headers.origin !== undefined && req.headers.origin !== own.origin) {
        return refuse(403, 'wrong_origin', 'Open the pairing link from Orlavoce.');
      }
      if (!/^application\/json\s*(;|$)/i.test(String(req.headers['content-type'] || ''))) {
        return refuse(415, 'json_required', 'Send the command as application/json.');
      }
    }
    const from = req.socket.remoteAddress ?? '';
    const wait = misses.held(from);
    if (wait !== null) {
      return { ...refuse(429, 'too_many_attempts', 'Too many wrong pairing links from this device. Wait a minute, then open the link again.'), headers: [['retry-after', String(wait)]] };
    }
    const text = await readBody(req, MAX_BODY);
    let id;
    try {
      id = decodeURIComponent(m[1]);
    } catch {
      id = '';
    }
    const out = remote.route({ req, url, body: parseJson(text), text }, id, m[2]);
    if (out.status === 404) misses.missed(from); // an unknown pairing or a wrong key
    return out;
  }

  function listen(host, p) {
    return new Promise((resolve, reject) => {
      const s = http.createServer({
        headersTimeout: LAN_HEADERS_MS, requestTimeout: 10_000, keepAliveTimeout: 5_000, connectionsCheckingInterval: 500,
      }, (req, res) => {
        answer(req)
          .catch(() => refuse(400, 'bad_request', 'The request could not be read.'))
          .then((out) => {
            if (!res.destroyed && !res.writableEnded) send(res, out.status, out);
          })
          .catch(() => {});
      });
      s.on('clientError', (e, socket) => socket.destroy());
      s.maxConnections = LAN_MAX_CONNECTIONS;
      boundPerAddress(s, LAN_CONNECTIONS_PER_ADDRESS);
      s.once('error', reject);
      s.listen(p, host, () => resolve(s));
    });
  }

  async function start() {
    const host = address();
    if (!host) return null;
    try {
      server = await listen(host, port);
    } catch (e) {
      if (e.code !== 'EADDRINUSE') throw e;
      server = await listen(host, 0);
    }
    const bound = server.address();
    base = `http://${host.includes(':') ? `[${host}]` : host}:${bound.port}`;
    log(`phone remote listening at ${base} while a pairing exists`);
    return base;
  }

  return {
    // The base address of the phone's page, the listener started if needed; null without a
    // local network.
    async open() {
      if (server) return base;
      starting ??= start().catch((e) => {
        log(`phone remote could not listen: ${e.message}`);
        return null;
      }).finally(() => {
        starting = null;
      });
      return starting;
    },
    // Stops the listener once no pairing is left.
    async settle() {
      if (!server || starting) return;
      if (store.endExpiredPairings()) return;
      const s = server;
      server = null;
      base = null;
      s.closeAllConnections();
      await new Promise((resolve) => s.close(() => resolve()));
      log('phone remote stopped: no pairing left');
    },
    async close() {
      store.endAllPairings();
      await this.settle();
    },
    get url() {
      return base;
    },
  };
}
