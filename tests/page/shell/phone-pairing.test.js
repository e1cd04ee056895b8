// Phone pairing on a fake clock against a scripted service: creation, the once-a-second tick,
// the heartbeat, the commands, ending (by the user, by expiry, by the service), deadlines and
// one tick in flight, the shapes of ids, and every await re-checked against the generation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createPhonePairing, pairingLink, pairingRecord, PAIRING_TEXT, REMOTE_CALL_MS, REMOTE_HEARTBEAT_MS, REMOTE_TICK_MS,
} from '../../../app/js/shell/phone-pairing.js';
import { flush } from '../../lib/wait.mjs';
import { fakeClock as sharedFakeClock } from '../../lib/fake-clock.mjs';

const T0 = 1_800_000_000_000;

function fakeClock() {
  const clock = sharedFakeClock(T0);
  return { ...clock, pending: () => clock.pending().length };
}

const PAIRING = { id: 'rm_abcdEFGH12', host: 'hostkey_0123456789', controller: 'phonekey_0123456789', expires: T0 + 2 * 3600_000 };

// The service: answers by "METHOD path" (path without the query), or hangs; logs every call.
function fakeService() {
  const calls = [];
  const answers = new Map();
  const hung = [];
  let commands = [];
  const reply = (status, json) => ({ ok: status >= 200 && status < 300, status, text: async () => (json === undefined ? '' : JSON.stringify(json)) });
  async function fetch(url, init) {
    const [path, query = ''] = url.split('?');
    const call = { method: init.method, path, query, headers: init.headers, body: init.body ? JSON.parse(init.body) : undefined, signal: init.signal };
    calls.push(call);
    const key = `${init.method} ${path}`;
    const a = answers.get(key);
    if (a === 'hang') {
      return new Promise((resolve, reject) => {
        hung.push(call);
        init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      });
    }
    if (a === 'network') throw new TypeError('Failed to fetch');
    if (a) return reply(a.status, a.json);
    if (key === 'POST /api/remote') return reply(200, PAIRING);
    if (init.method === 'GET') {
      const after = Number(new URLSearchParams(query).get('after'));
      return reply(200, { commands: commands.filter((c) => c.id > after) });
    }
    return reply(200, { ok: true });
  }
  return {
    fetch, calls, hung,
    answer: (key, a) => (a === null ? answers.delete(key) : answers.set(key, a)),
    setCommands: (list) => (commands = list),
    of: (method, path) => calls.filter((c) => c.method === method && (path === undefined || c.path === path)),
  };
}

function setup({ status = { active: true, running: false, mode: 'voice', progress: 30 }, canRun = true, clipboardFails = false } = {}) {
  const clock = fakeClock();
  const svc = fakeService();
  const seen = { status: [], pairEnabled: [], details: [], selected: 0, ran: [], clipboard: [] };
  const readerState = { ...status, canRun, live: false };
  const pairing = createPhonePairing({
    fetch: svc.fetch,
    now: clock.now,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    base: () => 'http://127.0.0.1:47810',
    view: {
      pairEnabled: (on) => seen.pairEnabled.push(on),
      details: (link) => seen.details.push(link),
      status: (text) => seen.status.push(text),
      selectLink: () => (seen.selected += 1),
    },
    reader: {
      status: () => ({ active: readerState.active, running: readerState.running, mode: readerState.mode, progress: readerState.progress }),
      canRun: () => readerState.canRun,
      live: () => readerState.live,
      play: () => seen.ran.push('play'),
      pause: () => seen.ran.push('pause'),
      restart: () => seen.ran.push('restart'),
      nudge: (d) => seen.ran.push(d < 0 ? 'up' : 'down'),
    },
    clipboard: async (text) => {
      if (clipboardFails) throw new Error('denied');
      seen.clipboard.push(text);
    },
  });
  return { clock, svc, seen, readerState, pairing, lastStatus: () => seen.status.at(-1) };
}

const PATH = `/api/remote/${PAIRING.id}`;

test('a pairing is created, its private link shown, and the reader reports at once', async () => {
  const s = setup();
  await s.pairing.pair();
  await flush();
  const create = s.svc.of('POST', '/api/remote')[0];
  assert.deepEqual(create.body, {});
  assert.equal(create.headers.authorization, undefined, 'the proxy adds the device key');
  assert.deepEqual(s.seen.pairEnabled, [false]);
  assert.equal(s.seen.details.at(-1), 'http://127.0.0.1:47810/remote#room=rm_abcdEFGH12&key=OV-phonekey_0123456789');
  const [status] = s.svc.of('POST', PATH);
  assert.deepEqual(status.body, { active: true, running: false, mode: 'voice', progress: 30 });
  assert.equal(status.headers.authorization, 'Bearer OV-hostkey_0123456789');
  assert.equal(s.svc.of('GET', PATH)[0].query, 'after=0');
  assert.equal(s.lastStatus(), PAIRING_TEXT.active);
  assert.equal(s.pairing.state().ticking, true);
  // a second press while paired does nothing
  await s.pairing.pair();
  assert.equal(s.svc.of('POST', '/api/remote').length, 1);
});

test('commands are fetched every second; an unchanged status goes at most every four seconds, a changed one at once', async () => {
  const s = setup();
  await s.pairing.pair();
  await flush();
  for (let i = 0; i < 7; i++) await s.clock.advance(REMOTE_TICK_MS);
  assert.equal(s.svc.of('GET', PATH).length, 8);
  // sent at 0, then at the first tick 4 s or more after it
  const sent = s.svc.of('POST', PATH).length;
  assert.equal(sent, 2);
  s.readerState.progress = 55;
  await s.clock.advance(REMOTE_TICK_MS);
  assert.equal(s.svc.of('POST', PATH).length, 3);
  assert.equal(s.svc.of('POST', PATH).at(-1).body.progress, 55);
  assert.ok(REMOTE_HEARTBEAT_MS < 10_000);
});

test('each command runs once in order; ids advance; play does nothing while a run or countdown is live', async () => {
  const s = setup();
  s.svc.setCommands([{ id: 1, command: 'play' }, { id: 2, command: 'down' }, { id: 3, command: 'up' }, { id: 4, command: 'eject' }, { id: 5, command: 'restart' }]);
  await s.pairing.pair();
  await flush();
  assert.deepEqual(s.seen.ran, ['play', 'down', 'up', 'restart']);
  assert.equal(s.pairing.state().remoteAfter, 5);
  await s.clock.advance(REMOTE_TICK_MS);
  assert.equal(s.svc.of('GET', PATH).at(-1).query, 'after=5');
  assert.deepEqual(s.seen.ran, ['play', 'down', 'up', 'restart'], 'none runs twice');
  s.readerState.live = true;
  s.svc.setCommands([{ id: 6, command: 'play' }, { id: 7, command: 'pause' }]);
  await s.clock.advance(REMOTE_TICK_MS);
  assert.deepEqual(s.seen.ran.slice(4), ['pause']);
});

test('commands that arrive while the library is showing are used up and never run later', async () => {
  const s = setup({ canRun: false });
  s.svc.setCommands([{ id: 1, command: 'play' }, { id: 2, command: 'down' }]);
  await s.pairing.pair();
  await flush();
  assert.equal(s.pairing.state().remoteAfter, 2);
  s.readerState.canRun = true;
  await s.clock.advance(REMOTE_TICK_MS);
  assert.deepEqual(s.seen.ran, []);
});

test('command ids of the wrong shape are skipped, and only counted ids reach the query', async () => {
  const s = setup();
  s.svc.setCommands([
    { id: '3', command: 'play' }, { id: 1.5, command: 'play' }, { id: -1, command: 'play' },
    { id: Number.MAX_SAFE_INTEGER + 2, command: 'play' }, { id: '1&after=0', command: 'up' }, { id: 2, command: 'down' },
  ]);
  await s.pairing.pair();
  await flush();
  assert.deepEqual(s.seen.ran, ['down']);
  await s.clock.advance(REMOTE_TICK_MS);
  assert.equal(s.svc.of('GET', PATH).at(-1).query, 'after=2');
});

test('a pairing answer of the wrong shape is refused before any of it reaches a path or a link', async () => {
  const bad = [
    { ...PAIRING, id: '../scripts' },
    { ...PAIRING, id: 'rm_a/b' },
    { ...PAIRING, id: 'rm a' },
    { ...PAIRING, id: '' },
    { ...PAIRING, id: 7 },
    { ...PAIRING, host: 'short' },
    { ...PAIRING, controller: 'a&room=x_0123456' },
    { ...PAIRING, expires: 'soon' },
    null,
    [],
  ];
  for (const json of bad) {
    assert.equal(pairingRecord(json), null, JSON.stringify(json));
    const s = setup();
    s.svc.answer('POST /api/remote', { status: 200, json });
    await s.pairing.pair();
    await flush();
    assert.equal(s.lastStatus(), PAIRING_TEXT.unusable, JSON.stringify(json));
    assert.deepEqual(s.seen.pairEnabled, [false, true]);
    assert.equal(s.pairing.paired(), false);
    assert.ok(s.svc.calls.every((c) => /^\/api\/remote(\/rm_abcdEFGH12)?$/.test(c.path)), JSON.stringify(s.svc.calls.map((c) => c.path)));
  }
  assert.deepEqual(pairingRecord(PAIRING), PAIRING);
  // what does reach a path or the link is encoded
  assert.equal(pairingLink('http://h/', { id: 'a-b_c', controller: 'k' }), 'http://h/remote#room=a-b_c&key=OV-k');
});

test('a phone page the service names replaces its own address in the link, when it is only a page address', () => {
  const cases = [
    ['http://192.168.1.20:47812/remote', 'http://192.168.1.20:47812/remote'],
    ['https://remote.example.org/remote', 'https://remote.example.org/remote'],
    ['http://192.168.1.20:47812/remote?x=1', null],
    ['http://192.168.1.20:47812/remote#room=other', null],
    ['http://user:pw@192.168.1.20/remote', null],
    ['http://192.168.1.20:47812/api/remote', null],
    ['javascript:alert(1)//remote', null],
    ['/remote', null],
    [42, null],
  ];
  for (const [link, want] of cases) {
    const record = pairingRecord({ ...PAIRING, link });
    assert.equal(record.link ?? null, want, String(link));
    const shown = pairingLink('http://127.0.0.1:47810', record);
    assert.equal(shown, `${want ?? 'http://127.0.0.1:47810/remote'}#room=${PAIRING.id}&key=OV-${PAIRING.controller}`, String(link));
  }
});

test('a failed creation shows its message and allows another try', async () => {
  const cases = [
    [{ status: 401, json: { error: 'unauthorized', message: 'Sign in to pair a controller.' } }, 'Sign in to pair a controller.'],
    [{ status: 500, json: { error: 'x' } }, PAIRING_TEXT.signIn],
    [{ status: 429, json: { message: 'Too many pairings.' } }, 'Too many pairings.'],
    ['network', PAIRING_TEXT.unreachable],
  ];
  for (const [answer, text] of cases) {
    const s = setup();
    s.svc.answer('POST /api/remote', answer);
    await s.pairing.pair();
    await flush();
    assert.equal(s.lastStatus(), text);
    assert.deepEqual(s.seen.pairEnabled, [false, true]);
    s.svc.answer('POST /api/remote', null);
    await s.pairing.pair();
    await flush();
    assert.equal(s.pairing.paired(), true);
  }
});

test('a hung service holds one request at a time, each ended by its deadline, and the ticks go on after it', async () => {
  const s = setup();
  await s.pairing.pair();
  await flush();
  s.svc.answer(`GET ${PATH}`, 'hang');
  const before = s.svc.calls.length;
  await s.clock.advance(REMOTE_TICK_MS);
  assert.equal(s.svc.calls.length - before, 1, 'the tick after the hang');
  // ten seconds of 1 s ticks: still one call, until the deadline ends it
  await s.clock.advance(REMOTE_CALL_MS - 1);
  assert.equal(s.svc.hung.length, 1);
  assert.equal(s.svc.hung[0].signal.aborted, false);
  await s.clock.advance(1);
  assert.equal(s.svc.hung[0].signal.aborted, true);
  assert.equal(s.lastStatus(), PAIRING_TEXT.late);
  assert.equal(s.pairing.paired(), true, 'a time-out does not end the pairing');
  await s.clock.advance(REMOTE_TICK_MS);
  assert.equal(s.svc.hung.length, 2, 'the next tick came a second after the deadline, not before');
  // across a long hang the requests never pile up
  for (let i = 0; i < 30; i++) await s.clock.advance(REMOTE_TICK_MS);
  const inFlight = s.svc.hung.filter((c) => !c.signal.aborted).length;
  assert.equal(inFlight, 1);
  s.svc.answer(`GET ${PATH}`, null);
  await s.clock.advance(REMOTE_CALL_MS + REMOTE_TICK_MS);
  assert.equal(s.lastStatus(), PAIRING_TEXT.active);
  // the creation has its deadline too
  const t = setup();
  t.svc.answer('POST /api/remote', 'hang');
  t.pairing.pair();
  await t.clock.advance(REMOTE_CALL_MS);
  assert.equal(t.lastStatus(), PAIRING_TEXT.late);
  assert.deepEqual(t.seen.pairEnabled, [false, true]);
});

test('transient failures are shown and retried; a 401, 403 or 404 means the service ended it', async () => {
  for (const status of [500, 502, 503]) {
    const s = setup();
    await s.pairing.pair();
    await flush();
    s.svc.answer(`GET ${PATH}`, { status, json: {} });
    await s.clock.advance(REMOTE_TICK_MS);
    assert.equal(s.lastStatus(), PAIRING_TEXT.interrupted);
    assert.equal(s.pairing.state().ticking, true);
  }
  for (const [status, json, text] of [
    [404, { error: 'not_found', message: 'This pairing has ended.' }, 'This pairing has ended. Pair again to use a controller.'],
    [401, { message: 'This pairing key is not valid.' }, 'This pairing key is not valid. Pair again to use a controller.'],
    [403, {}, 'This pairing has ended. Pair again to use a controller.'],
  ]) {
    const s = setup();
    await s.pairing.pair();
    await flush();
    s.svc.answer(`GET ${PATH}`, { status, json });
    await s.clock.advance(REMOTE_TICK_MS);
    assert.equal(s.lastStatus(), text);
    assert.equal(s.pairing.paired(), false);
    assert.equal(s.seen.details.at(-1), null);
    assert.equal(s.seen.pairEnabled.at(-1), true);
    assert.equal(s.svc.of('DELETE').length, 0, 'the service already ended it');
    await s.clock.advance(10 * REMOTE_TICK_MS);
    assert.equal(s.svc.of('GET').length, 2, 'no more polling');
  }
});

test('ending: the details go, the service is told, and a failed end call says the link expires', async () => {
  const s = setup();
  await s.pairing.pair();
  await flush();
  await s.pairing.end();
  assert.equal(s.lastStatus(), PAIRING_TEXT.ended);
  assert.equal(s.svc.of('DELETE', PATH).length, 1);
  assert.equal(s.svc.of('DELETE', PATH)[0].headers.authorization, 'Bearer OV-hostkey_0123456789');
  assert.equal(s.pairing.state().ticking, false);
  assert.equal(s.clock.pending(), 0);

  const f = setup();
  await f.pairing.pair();
  await flush();
  f.svc.answer(`DELETE ${PATH}`, { status: 500, json: {} });
  await f.pairing.end();
  assert.equal(f.lastStatus(), PAIRING_TEXT.cleanup);

  // a hung end call is bounded too, and a newer pairing keeps its own words
  const h = setup();
  await h.pairing.pair();
  await flush();
  h.svc.answer(`DELETE ${PATH}`, 'hang');
  const ending = h.pairing.end();
  await h.pairing.pair();
  await flush();
  await h.clock.advance(REMOTE_CALL_MS);
  await ending;
  assert.equal(h.lastStatus(), PAIRING_TEXT.active);
});

test('an expired pairing ends at its next tick without an end call', async () => {
  const s = setup();
  s.svc.answer('POST /api/remote', { status: 200, json: { ...PAIRING, expires: T0 + 2500 } });
  await s.pairing.pair();
  await flush();
  await s.clock.advance(3 * REMOTE_TICK_MS);
  assert.equal(s.lastStatus(), PAIRING_TEXT.ended);
  assert.equal(s.pairing.paired(), false);
  assert.equal(s.svc.of('DELETE').length, 0);
});

test('ending during the creation deletes the new pairing and shows no details', async () => {
  const t = setup();
  let answer;
  const gate = new Promise((r) => (answer = r));
  const pairing = createPhonePairing({
    fetch: async (url, init) => {
      if (url === '/api/remote') await gate;
      return t.svc.fetch(url, init);
    },
    now: t.clock.now, setTimeout: t.clock.setTimeout, clearTimeout: t.clock.clearTimeout,
    view: { pairEnabled: () => {}, details: (l) => t.seen.details.push(l), status: (x) => t.seen.status.push(x), selectLink: () => {} },
    reader: { status: () => ({}), canRun: () => false, live: () => false },
  });
  const made = pairing.pair();
  await flush();
  assert.equal(pairing.creating(), true);
  await pairing.end();
  assert.equal(pairing.creating(), false);
  answer();
  await made;
  await flush();
  assert.deepEqual(t.seen.details, [null]);
  assert.equal(pairing.paired(), false);
  assert.equal(t.svc.of('DELETE', PATH).length, 1, 'the pairing made meanwhile is deleted');
  assert.equal(t.svc.of('GET').length, 0);
  assert.equal(t.seen.status.at(-1), PAIRING_TEXT.ended);
});

test('a tick that resumes after the pairing ended changes nothing', async () => {
  const s = setup();
  await s.pairing.pair();
  await flush();
  s.svc.setCommands([{ id: 1, command: 'down' }]);
  s.svc.answer(`GET ${PATH}`, 'hang');
  await s.clock.advance(REMOTE_TICK_MS);
  await s.pairing.end();
  await s.clock.advance(REMOTE_CALL_MS + 5 * REMOTE_TICK_MS);
  assert.deepEqual(s.seen.ran, []);
  assert.equal(s.lastStatus(), PAIRING_TEXT.ended);
  assert.equal(s.clock.pending(), 0);
});

test('copying the link: copied, or selected when the clipboard refuses', async () => {
  const s = setup();
  await s.pairing.pair();
  await flush();
  await s.pairing.copyLink();
  assert.deepEqual(s.seen.clipboard, [s.seen.details.at(-1)]);
  assert.equal(s.lastStatus(), PAIRING_TEXT.copied);
  const f = setup({ clipboardFails: true });
  await f.pairing.pair();
  await flush();
  await f.pairing.copyLink();
  assert.equal(f.seen.selected, 1);
  assert.equal(f.lastStatus(), PAIRING_TEXT.select);
});
