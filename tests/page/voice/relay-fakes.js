// Fakes for the cloud engine's outside world: sockets the test opens, refuses and closes, and a
// token endpoint answering from a script.
import { flush as flushRounds } from '../../lib/wait.mjs';

export class FakeSocket {
  static made = [];
  static throwOnNew = null;
  constructor(url, protocols) {
    if (FakeSocket.throwOnNew) throw new FakeSocket.throwOnNew('SyntaxError');
    this.url = url;
    this.protocols = protocols;
    this.readyState = 0;
    this.sent = [];
    this.bufferedAmount = 0;
    this.closedWith = null;
    FakeSocket.made.push(this);
  }
  send(data) { this.sent.push(data); }
  close(code, reason) {
    if (this.readyState === 3) return;
    this.closedWith = { code, reason };
    this.readyState = 3;
  }
  open() { this.readyState = 1; if (this.onopen) this.onopen({}); }
  msg(obj) { if (this.onmessage) this.onmessage({ data: typeof obj === 'string' ? obj : JSON.stringify(obj) }); }
  drop(code = 1006, reason = '') { this.readyState = 3; if (this.onclose) this.onclose({ code, reason, wasClean: false }); }
  fail() { if (this.onerror) this.onerror({}); }
  static last() { return FakeSocket.made[FakeSocket.made.length - 1]; }
  static reset() { FakeSocket.made = []; FakeSocket.throwOnNew = null; }
}

/** fetch answering each call from `answers` (status or {status, body} or 'network'), then 200 tokens. */
export function tokenFetch(answers = []) {
  const calls = [];
  let n = 0;
  const fetch = async (url, init) => {
    calls.push({ url, init });
    const a = answers.length ? answers.shift() : 200;
    if (a === 'network') throw new TypeError('network');
    if (a === 'hang') return new Promise(() => {});
    const spec = typeof a === 'number' ? { status: a } : a;
    const body = spec.body !== undefined ? spec.body : { token: `tok${++n}.sig` };
    return { status: spec.status, json: async () => body };
  };
  return { fetch, calls };
}

export const flush = (times = 6) => flushRounds(times);
