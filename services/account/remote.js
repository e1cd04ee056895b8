// Phone-remote pairings: the reader (the workspace) creates one with its device key, then
// posts its state and collects commands with the pairing's host key; the phone, holding the
// controller key from the private link, reads that state and sends commands. Pairings live in
// memory only and end after two hours.
import { timingSafeEqual } from 'node:crypto';
import { isObject } from './validate.js';

export const PAIRING_MS = 2 * 60 * 60 * 1000;
// A reader that has not reported for this long is treated as gone: the phone is told so and
// its commands are refused, so nothing queues up to run when the reader comes back.
export const READER_SILENT_MS = 10_000;
export const REMOTE_COMMANDS = Object.freeze(['play', 'pause', 'restart', 'up', 'down']);
export const REMOTE_MODES = Object.freeze(['voice', 'auto', 'off']);
// Commands kept per pairing for the reader to collect; ids keep counting past the oldest dropped.
export const KEPT_COMMANDS = 100;
// Live pairings one account may hold at once.
export const PAIRINGS_PER_ACCOUNT = 10;

export const PAIRING_ID = /^rm_[A-Za-z0-9_-]{8,64}$/;
export const PAIRING_KEY = /^[A-Za-z0-9_-]{16,128}$/;
const KEYED = /^Bearer [A-Z]{2}-([A-Za-z0-9_-]{16,128})$/;
const COMMAND_ID = /^(0|[1-9]\d{0,14})$/;

const err = (status, error, message, extra = {}) => ({ status, json: { error, message, ...extra } });
const ended = () => err(404, 'not_found', 'This pairing has ended.');

function sameSecret(a, b) {
  const x = Buffer.from(String(a));
  const y = Buffer.from(String(b));
  return x.length === y.length && timingSafeEqual(x, y);
}

// The reader's status as stored and shown to the phone; null when the body is not one.
export function readerStatus(body) {
  if (!isObject(body)) return null;
  const { active, running, mode, progress } = body;
  if (typeof active !== 'boolean' || typeof running !== 'boolean') return null;
  if (!REMOTE_MODES.includes(mode)) return null;
  if (typeof progress !== 'number' || !Number.isFinite(progress) || progress < 0 || progress > 100) return null;
  return { active, running, mode, progress: Math.round(progress) };
}

export function createRemote(store) {
  function create(user) {
    store.endExpiredPairings();
    if (store.pairingsOf(user.email) >= PAIRINGS_PER_ACCOUNT) {
      return err(429, 'too_many_pairings', 'This account has too many phone pairings open. End one, or wait for one to expire.');
    }
    const p = {
      id: 'rm_' + store.token(8), host: store.token(), controller: store.token(),
      expires: store.now() + PAIRING_MS, email: user.email, status: null, statusAt: 0, commands: [], nextCommand: 1,
    };
    store.addPairing(p);
    return { status: 200, json: { id: p.id, host: p.host, controller: p.controller, expires: p.expires } };
  }

  const readerSeen = (p) => p.statusAt > 0 && store.now() - p.statusAt <= READER_SILENT_MS;

  function queue(p, command) {
    const c = { id: p.nextCommand++, command };
    p.commands.push(c);
    if (p.commands.length > KEPT_COMMANDS) p.commands.splice(0, p.commands.length - KEPT_COMMANDS);
    return c;
  }

  // The reader's side: POST its status, GET the commands after an id, DELETE the pairing.
  function reader(ctx, p) {
    const method = ctx.req.method;
    if (method === 'POST') {
      const status = readerStatus(ctx.body);
      if (!status) return err(400, 'invalid_status', 'Send active, running, mode and progress.');
      p.status = status;
      p.statusAt = store.now();
      return { status: 200, json: { ok: true } };
    }
    if (method === 'GET') {
      const raw = ctx.url.searchParams.get('after') ?? '0';
      if (!COMMAND_ID.test(raw)) return err(400, 'invalid_after', 'after must be a command id.');
      const after = Number(raw);
      return { status: 200, json: { commands: p.commands.filter((c) => c.id > after).map(({ id, command }) => ({ id, command })) } };
    }
    if (method === 'DELETE') {
      store.endPairing(p.id);
      return { status: 200, json: { ok: true } };
    }
    return err(405, 'method_not_allowed', 'Method not allowed.');
  }

  // The phone's side: what the reader last said, and a command for it.
  function phone(ctx, p, what) {
    const method = ctx.req.method;
    if (what === 'reader' && method === 'GET') {
      return { status: 200, json: { connected: readerSeen(p), status: p.status, expires: p.expires } };
    }
    if (what === 'commands' && method === 'POST') {
      const command = ctx.body?.command;
      if (!REMOTE_COMMANDS.includes(command)) return err(400, 'invalid_command', 'Send one of play, pause, restart, up or down.');
      if (!readerSeen(p)) {
        return err(409, 'reader_offline', 'The reader is not connected. Keep Orlavoce open on the reading device.');
      }
      return { status: 200, json: queue(p, command) };
    }
    return err(405, 'method_not_allowed', 'Method not allowed.');
  }

  // /api/remote/{id} for the reader, /api/remote/{id}/reader and /commands for the phone.
  function route(ctx, id, what = null) {
    if (!PAIRING_ID.test(id)) return ended();
    const p = store.pairing(id);
    if (!p) return ended();
    if (p.expires < store.now()) {
      store.endPairing(id);
      return ended();
    }
    // A wrong key is answered as an unknown pairing is, so nobody learns which pairings exist.
    const m = KEYED.exec(ctx.req.headers.authorization || '');
    const want = what ? p.controller : p.host;
    if (!m || !sameSecret(m[1], want)) return ended();
    return what ? phone(ctx, p, what) : reader(ctx, p);
  }

  return { create, route, queue };
}
