// The desktop-layer sections outside the web view: each loaded on a stand-in window with a fake
// framework global (and once without one, where nothing may change).
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { ALL_SECTIONS, fakeElement, loadSections, settle } from './fake-host.mjs';

const quietTimers = { setInterval: () => 0, clearInterval: () => {} };

function browserLike() {
  const fetch = async () => 'native';
  const open = () => 'native window';
  const getUserMedia = async () => 'stream';
  function AudioContext() {}
  return { fetch, open, getUserMedia, AudioContext };
}

test('without the framework global no section changes the page', () => {
  const b = browserLike();
  const { win, doc, nav } = loadSections(ALL_SECTIONS, {
    framework: false,
    win: { fetch: b.fetch, open: b.open, AudioContext: b.AudioContext },
    nav: { mediaDevices: { getUserMedia: b.getUserMedia } },
    globals: quietTimers,
  });
  assert.equal(win.__KV_DESKTOP__, undefined);
  assert.equal(win.fetch, b.fetch);
  assert.equal(win.open, b.open);
  assert.equal(win.AudioContext, b.AudioContext);
  assert.equal(nav.mediaDevices.getUserMedia, b.getUserMedia);
  assert.equal(win.listenerCount() + doc.listenerCount(), 0);
});

test('the handle: invoke, the base address, the native log only when asked, every section present', async () => {
  const body = fakeElement('body');
  const { win, D, calls } = loadSections(ALL_SECTIONS, {
    answer: (cmd) => (cmd === 'api_base_url' ? 'https://accounts.example' : null),
    win: browserLike(),
    doc: { body, createElement: fakeElement },
    globals: quietTimers,
  });
  await settle();
  assert.equal(D.baseUrl, 'https://accounts.example');
  assert.deepEqual([D.signedIn, D.user], [false, null]);
  assert.deepEqual(D.sections, ALL_SECTIONS.filter((s) => s !== 'entry'));
  const logs = () => calls.filter((c) => c[0] === 'kv_log').map((c) => c[1]);
  // the entry found every section, so it logged nothing
  assert.deepEqual(logs(), []);
  const circular = {};
  circular.self = circular;
  D.log({ a: 1 }, 'text');
  win.KV_DESKTOP_DEBUG = true;
  D.log({ a: 1 }, 'text', circular);
  assert.deepEqual(logs(), [{ level: 'info', msg: '{"a":1} text [object Object]' }]);
  // the cover over the workspace until the sign-in gate decides, and the form-control styling, went in
  assert.deepEqual(body.children.map((c) => c.id), ['kv-gate-cover', 'kv-desktop-controls']);
});

test('the handle falls back to the framework message channel', async () => {
  const answers = [{ ok: true, value: 7 }, { ok: false, error: 'refused' }, null];
  const internals = { postMessage: async () => answers.shift() };
  const { D } = loadSections(['handle'], { internals, host: {} });
  // api_base_url took the first answer: a base address that is not text is ignored
  await settle();
  assert.equal(D.baseUrl, '');
  await assert.rejects(D.invoke('x'), (e) => e === 'refused');
  await assert.rejects(D.invoke('y'), (e) => e === 'no answer');
});

test('the entry names the sections that did not install', () => {
  const { calls } = loadSections(['handle', 'errors', 'entry']);
  const errors = calls.filter((c) => c[0] === 'kv_log' && c[1].level === 'error').map((c) => c[1].msg);
  assert.equal(errors.length, 1);
  assert.match(errors[0], /^desktop layer sections missing: gate-cover, api-fetch, media, controls, telemetry, overlay-mirror, overlay-window, keep-awake, keep-above, selftest, notices, shortcuts, licences, menu, lensgate, updates, recording-save, page-diag$/);
});

test('page errors and unhandled rejections reach the native log at level error', () => {
  const { win, calls } = loadSections(['handle', 'errors']);
  win.fire('error', { message: 'boom', filename: 'app.js', lineno: 3 });
  win.fire('error', {});
  const err = new Error('broke');
  err.stack = 'Error: broke\n    at f';
  for (const reason of [err, { message: 'plain message' }, 'just text', undefined]) win.fire('unhandledrejection', { reason });
  const msgs = calls.filter((c) => c[0] === 'kv_log').map((c) => [c[1].level, c[1].msg]);
  assert.deepEqual(msgs, [
    ['error', 'boom @ app.js:3'],
    ['error', 'error @ ?:0'],
    ['error', 'unhandled rejection: Error: broke\n    at f'],
    ['error', 'unhandled rejection: plain message'],
    ['error', 'unhandled rejection: just text'],
    ['error', 'unhandled rejection: undefined'],
  ]);
});

function fetchHost(answer) {
  const native = [];
  const host = loadSections(['handle', 'api-fetch'], {
    answer,
    win: {
      fetch: async (input) => { native.push(input); return 'native'; },
      Headers, Response, Blob, DOMException,
    },
  });
  return { ...host, native };
}

test('the fetch proxy: /api/ strings become api_fetch, everything else goes to the page\'s fetch', async () => {
  const { win, calls, native, answers } = fetchHost((cmd, args) => {
    if (cmd !== 'api_fetch') return null;
    if (args.req.path === '/api/empty') return { status: 204, body: 'ignored' };
    return { status: 201, body: '{"ok":true}', headers: { 'content-type': 'application/json' } };
  });
  const res = await win.fetch('/api/items', { method: 'post', headers: { 'X-One': '1' }, body: new Blob(['payload']) });
  assert.equal(res.status, 201);
  assert.deepEqual(await res.json(), { ok: true });
  assert.equal(res.headers.get('content-type'), 'application/json');
  const empty = await win.fetch('/api/empty');
  assert.equal(empty.status, 204);
  assert.equal(await empty.text(), '');
  const sent = calls.filter((c) => c[0] === 'api_fetch').map((c) => c[1].req);
  assert.deepEqual(sent, [
    { method: 'POST', path: '/api/items', body: 'payload', headers: { 'x-one': '1' } },
    { method: 'GET', path: '/api/empty', body: null, headers: {} },
  ]);
  for (const other of ['/app/page.js', 'https://elsewhere.example/api/x', { url: 'http://127.0.0.1/api/obj' }]) {
    assert.equal(await win.fetch(other), 'native');
  }
  assert.equal(native.length, 3);
  assert.equal(typeof answers['api-fetch'].nativeFetch, 'function');
});

test('the fetch proxy: failures reject as network failures, an abort at once with its reason', async () => {
  let release;
  const { win } = fetchHost((cmd, args) => {
    if (cmd !== 'api_fetch') return null;
    if (args.req.path === '/api/fail') throw new Error('offline');
    if (args.req.path === '/api/bad') return null;
    return new Promise((r) => { release = r; });
  });
  await assert.rejects(win.fetch('/api/fail'), (e) => e instanceof TypeError && e.message === 'Network request failed: offline');
  await assert.rejects(win.fetch('/api/bad'), (e) => e instanceof TypeError && /^Network request failed: /.test(e.message));
  const early = new AbortController();
  early.abort('gone');
  await assert.rejects(win.fetch('/api/slow', { signal: early.signal }), (e) => e === 'gone');
  const late = new AbortController();
  const pending = win.fetch('/api/slow', { signal: late.signal });
  await settle();
  late.abort();
  await assert.rejects(pending, (e) => e.name === 'AbortError');
  release({ status: 200, body: 'late' }); // dropped
});

test('the fetch proxy: a page\'s abort names its request so the native request ends too', async () => {
  const { win, calls } = fetchHost((cmd) => (cmd === 'api_fetch' ? new Promise(() => {}) : null));
  const first = new AbortController();
  const second = new AbortController();
  const a = win.fetch('/api/slow', { signal: first.signal });
  const b = win.fetch('/api/slow', { signal: second.signal });
  win.fetch('/api/unwatched');
  await settle();
  second.abort();
  await assert.rejects(b, (e) => e.name === 'AbortError');
  await settle();
  const fetches = calls.filter((c) => c[0] === 'api_fetch').map((c) => c[1]);
  const aborts = calls.filter((c) => c[0] === 'api_fetch_abort').map((c) => c[1]);
  assert.equal(fetches.length, 3);
  const [ta, tb, none] = fetches.map((f) => f.ticket);
  assert.ok(typeof ta === 'string' && typeof tb === 'string' && ta !== tb, `${ta} ${tb}`);
  assert.equal(none, undefined, 'a request without a signal needs no ticket');
  assert.deepEqual(aborts, [{ ticket: tb }]);
  first.abort();
  await assert.rejects(a, (e) => e.name === 'AbortError');
  await settle();
  assert.deepEqual(calls.filter((c) => c[0] === 'api_fetch_abort').map((c) => c[1]), [{ ticket: tb }, { ticket: ta }]);
});

function mediaHost(answers) {
  const own = [];
  const diag = [];
  function Native() {
    this.state = 'suspended';
    this.sampleRate = 16000;
    this.resume = () => Promise.resolve().then(() => { this.state = 'running'; });
  }
  const host = loadSections(['handle', 'media'], {
    answer: (cmd, args) => {
      if (cmd !== 'request_media_permission') return null;
      const a = answers[args.kind];
      if (a instanceof Error) throw a;
      return a;
    },
    win: { AudioContext: Native },
    nav: { mediaDevices: { getUserMedia: async (c) => { own.push(c); return 'stream'; } } },
    globals: { DOMException },
  });
  host.D.diag = (kind, fields) => diag.push([kind, fields]);
  return { ...host, own, diag, Native };
}

test('media: the native permission is asked first for each kind, a refusal says where to turn it on', async () => {
  const cases = [
    { c: { audio: true }, answers: { audio: true }, asks: ['audio'], result: 'stream' },
    { c: { audio: true, video: true }, answers: { audio: true, video: undefined }, asks: ['audio', 'video'], result: 'stream' },
    { c: { audio: true }, answers: { audio: new Error('no command') }, asks: ['audio'], result: 'stream' },
    { c: {}, answers: {}, asks: [], result: 'stream' },
    { c: { audio: true }, answers: { audio: false }, asks: ['audio'], refused: /Microphone access is off for Orlavoce/ },
    { c: { audio: true, video: true }, answers: { audio: true, video: false }, asks: ['audio', 'video'], refused: /Camera access is off for Orlavoce/ },
  ];
  for (const k of cases) {
    const { nav, calls, own } = mediaHost(k.answers);
    const p = nav.mediaDevices.getUserMedia(k.c);
    if (k.refused) {
      await assert.rejects(p, (e) => e.name === 'NotAllowedError' && k.refused.test(e.message), JSON.stringify(k.c));
      assert.equal(own.length, 0);
    } else {
      assert.equal(await p, k.result);
      assert.deepEqual(own, [k.c]);
    }
    assert.deepEqual(calls.filter((c) => c[0] === 'request_media_permission').map((c) => c[1].kind), k.asks);
  }
});

// The pane's access lines say what the program holds now: a capture that asked (and was
// allowed, or refused) changes them, and the Allow button goes once access is on.
test('media: the access lines follow every answer of the native request', async () => {
  const cases = [
    { c: { audio: true }, granted: { audio: true }, mic: ['Microphone access is on.', true], cam: ['Camera access has not been asked for yet.', false] },
    { c: { audio: true, video: true }, granted: { audio: true, video: true }, mic: ['Microphone access is on.', true], cam: ['Camera access is on.', true] },
    { c: { video: true }, granted: { video: false }, mic: ['Microphone access has not been asked for yet.', false], cam: ['Camera access is off for Orlavoce.', false] },
  ];
  for (const k of cases) {
    const status = { audio: 'not-determined', video: 'not-determined' };
    const nodes = Object.fromEntries(['micPermState', 'micPermBtn', 'camPermState', 'camPermBtn'].map((id) => [id, fakeElement('p')]));
    const { nav } = loadSections(['handle', 'media'], {
      answer: (cmd, args) => {
        if (cmd === 'media_permission_status') return status[args.kind];
        if (cmd !== 'request_media_permission') return null;
        status[args.kind] = k.granted[args.kind] ? 'authorized' : 'denied';
        return k.granted[args.kind];
      },
      doc: { getElementById: (id) => nodes[id] || null },
      nav: { mediaDevices: { getUserMedia: async () => 'stream' } },
      globals: { DOMException },
    });
    await settle();
    assert.equal(nodes.micPermState.textContent, 'Microphone access has not been asked for yet.');
    await nav.mediaDevices.getUserMedia(k.c).catch(() => {});
    await settle();
    await settle();
    const line = (state, button) => [nodes[state].textContent, nodes[button].hidden];
    assert.deepEqual({ mic: line('micPermState', 'micPermBtn'), cam: line('camPermState', 'camPermBtn') }, { mic: k.mic, cam: k.cam }, JSON.stringify(k.c));
  }
});

// The web view makes navigator.mediaDevices afresh once the page holds no reference to it,
// without what was set on the old one: the permission step and the program's words stay.
test('media: a new navigator.mediaDevices object still asks first and says the failure in the program\'s words', async () => {
  const opened = [];
  class MediaDevices {}
  MediaDevices.prototype.getUserMedia = async function (c) {
    opened.push([this, c]);
    if (c.audio === 'none') throw Object.assign(new Error('Invalid constraint'), { name: 'OverconstrainedError' });
    return 'stream';
  };
  const { nav, calls } = loadSections(['handle', 'media'], {
    answer: (cmd, args) => (cmd === 'request_media_permission' ? args.kind === 'audio' : null),
    nav: { mediaDevices: new MediaDevices() },
    globals: { DOMException },
  });
  nav.mediaDevices = new MediaDevices();
  await assert.rejects(nav.mediaDevices.getUserMedia({ video: true }), /Camera access is off for Orlavoce/);
  assert.equal(await nav.mediaDevices.getUserMedia({ audio: true }), 'stream');
  await assert.rejects(nav.mediaDevices.getUserMedia({ audio: 'none' }), (e) => /^No microphone was found\./.test(e.userMessage));
  assert.deepEqual(opened, [[nav.mediaDevices, { audio: true }], [nav.mediaDevices, { audio: 'none' }]]);
  assert.deepEqual(calls.filter((c) => c[0] === 'request_media_permission').map((c) => c[1].kind), ['video', 'audio', 'audio']);
});

test('media: a new audio context resumes itself and reports to diagnostics', async () => {
  const { win, diag, Native } = mediaHost({});
  const ctx = new win.AudioContext({ sampleRate: 16000 });
  assert.ok(ctx instanceof Native);
  await settle();
  assert.deepEqual(diag, [
    ['audio.context', { state: 'suspended', rate: 16000 }],
    ['audio.resume', { ok: true, state: 'running' }],
  ]);
});

function clickOn(doc, id) {
  doc.fire('click', { target: { closest: (sel) => (sel === `#${id}` ? {} : null) } });
}

test('keep-awake: Go holds it once while popped out, Back and the session end release it', () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    let popped = true;
    const { win, doc, calls } = loadSections(['handle', 'keep-awake'], {
      standIns: { 'overlay-window': { overlayOpen: () => popped } },
    });
    const asks = () => calls.filter((c) => c[0] === 'set_keep_awake').map((c) => c[1].on);
    clickOn(doc, 'goBtn');
    assert.deepEqual(asks(), []);
    mock.timers.tick(50);
    assert.deepEqual(asks(), [true]);
    clickOn(doc, 'goBtn');
    mock.timers.tick(50);
    assert.deepEqual(asks(), [true]);
    clickOn(doc, 'backBtn');
    win.fire('kv-session-end');
    assert.deepEqual(asks(), [true, false]);
    // the inline reader never asks
    popped = false;
    clickOn(doc, 'goBtn');
    mock.timers.tick(50);
    clickOn(doc, 'elsewhere');
    assert.deepEqual(asks(), [true, false]);
    popped = true;
    clickOn(doc, 'goBtn');
    mock.timers.tick(50);
    win.fire('kv-session-end');
    assert.deepEqual(asks(), [true, false, true, false]);
  } finally {
    mock.timers.reset();
  }
});

function mirrorHost({ storage = { getItem: () => null }, keepAwake } = {}) {
  const dispatched = [];
  const shadowDoc = {
    documentElement: { getAttribute: () => '--fs: 40px;' },
    body: { getAttribute: () => 'mirror' },
    dispatchEvent: (ev) => dispatched.push(ev),
    // A closed overlay's reader document is emptied a task after the close.
    open: () => { shadowDoc.emptied = (shadowDoc.emptied || 0) + 1; },
    close: () => {},
  };
  const current = { getAttribute: () => '3' };
  const els = {
    scriptText: { innerHTML: '<span class="w" data-i="0">one</span>', getAttribute: (name) => ({ class: 'dp', style: 'text-align: center;' })[name] ?? null, querySelector: () => current },
    scrollArea: { scrollTop: 120, ownerDocument: shadowDoc, dispatchEvent: (ev) => dispatched.push(ev), addEventListener() {} },
  };
  shadowDoc.getElementById = (id) => els[id] || null;
  shadowDoc.defaultView = {
    KeyboardEvent: class { constructor(type, init) { Object.assign(this, { type }, init); } },
    WheelEvent: class { constructor(type) { this.type = type; } },
  };
  const body = fakeElement('body');
  const frames = [];
  const nativeOpened = [];
  let backClicks = 0;
  let readHereClicks = 0;
  const back = { click: () => { backClicks += 1; } };
  const readHere = { click: () => { readHereClicks += 1; } };
  const controlView = { classList: { contains: (c) => c === 'popped-out' || c === 'active' } };
  const host = loadSections(['handle', 'overlay-mirror', 'overlay-window'], {
    win: { open: (...a) => { nativeOpened.push(a); return 'native window'; } },
    doc: {
      body,
      createElement: (tag) => {
        const el = fakeElement(tag);
        el.contentWindow = { document: shadowDoc, innerWidth: 640, innerHeight: 400, addEventListener() {}, removeEventListener() {} };
        return el;
      },
      getElementById: (id) => ({ backBtn: back, reopenBtn: readHere, controlView })[id] || null,
    },
    answer: (cmd) => (cmd === 'overlay_show' || cmd === 'overlay_bounds' ? { x: 40, y: 30, width: 700, height: 420 } : null),
    globals: { requestAnimationFrame: (cb) => frames.push(cb), localStorage: storage },
    standIns: keepAwake ? { 'keep-awake': { keepAwake } } : {},
  });
  return { ...host, body, dispatched, nativeOpened, backClicks: () => backClicks, readHereClicks: () => readHereClicks, els };
}

test('the overlay mirror sends the saved camera, read as the settings read it', async (t) => {
  const cases = [
    ['a saved camera', '{"camId":"cam-7","fs":40}', 'cam-7'],
    ['no settings saved', null, ''],
    ['a camera that is not text', '{"camId":7}', ''],
    ['damaged settings', '{"camId":', ''],
  ];
  for (const [name, saved, camId] of cases) {
    await t.test(name, async () => {
      const items = new Map(saved === null ? [] : [['kv_settings', saved]]);
      const storage = { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => items.set(k, v), removeItem: (k) => items.delete(k) };
      const { win, emitted } = mirrorHost({ storage });
      win.open('', 'orlavocePrompter', 'width=700,height=420');
      await settle();
      const style = emitted.find((e) => e[1] === 'kv:style');
      assert.equal(style[2].camId, camId);
      assert.equal(items.get('kv_settings') ?? null, saved, 'nothing written back');
    });
  }
});

test('the overlay mirror: the overlay window\'s name answers a stand-in window mirrored to the overlay window', async () => {
  const keep = [];
  const h = mirrorHost({ keepAwake: (on) => keep.push(on) });
  const { win, calls, emitted, emit, answers } = h;
  const { overlayOpen } = answers['overlay-window'];
  assert.equal(win.open('about:blank', 'other'), 'native window');
  assert.equal(h.nativeOpened.length, 1);

  const w = win.open('', 'orlavocePrompter', 'width=700,height=420');
  assert.equal(w.closed, false);
  assert.equal(overlayOpen(), true);
  assert.ok(calls.some((c) => c[0] === 'overlay_show' && c[1].focus === true), 'shown in front, with the keyboard');
  await settle();
  assert.deepEqual([w.screenX, w.outerWidth], [40, 700]);
  const sent = () => emitted.filter((e) => e[0] === 'overlay').map((e) => e[1]);
  assert.deepEqual(sent().slice(0, 2), ['kv:doc', 'kv:style']);
  assert.equal(emitted[0][2].html, h.els.scriptText.innerHTML);
  assert.deepEqual(emitted[1][2], { rootCss: '--fs: 40px;', bodyClass: 'mirror', scriptClass: 'dp', scriptStyle: 'text-align: center;', eyeCol: '', camId: '' });

  // the stand-in's moves go to the native window
  w.moveTo(10, 20);
  w.resizeTo(500, 300);
  assert.deepEqual(calls.filter((c) => /^overlay_set_/.test(c[0])), [
    ['overlay_set_position', { x: 10, y: 20 }],
    ['overlay_set_size', { width: 500, height: 300 }],
  ]);
  assert.deepEqual([w.screenX, w.screenY, w.outerWidth, w.outerHeight], [10, 20, 500, 300]);

  // the overlay window's ticks drive the stand-in's animation frames, and a frame follows
  const ticks = [];
  w.requestAnimationFrame((t) => ticks.push(t));
  const dropped = w.requestAnimationFrame(() => ticks.push('cancelled'));
  w.cancelAnimationFrame(dropped);
  emit('kv:overlay-tick');
  assert.equal(ticks.length, 1);
  assert.deepEqual(emitted.at(-1), ['overlay', 'kv:frame', { top: 120, idx: 3 }]);

  // its geometry sizes the hidden viewport (never below 200 x 150) and reaches resize listeners
  let resized = 0;
  w.addEventListener('resize', () => { resized += 1; });
  emit('kv:overlay-geom', { x: 1, y: 2, width: 300, height: 200, inner_width: 120, inner_height: 90 });
  const shadow = h.body.children.find((c) => c.id === 'kv-shadow-viewport');
  assert.deepEqual([shadow.getAttribute('width'), shadow.getAttribute('height')], ['200', '150']);
  assert.equal(resized, 1);

  // keys, wheels and scrolls come back into the hidden document
  emit('kv:overlay-key', { key: 'PageDown', code: 'PageDown' });
  emit('kv:overlay-wheel');
  emit('kv:overlay-scroll', { top: 300 });
  assert.deepEqual(h.dispatched.map((e) => [e.type, e.key]), [['keydown', 'PageDown'], ['wheel', undefined]]);
  assert.equal(h.els.scrollArea.scrollTop, 300);

  // the user closing it brings the reader back inline, as Read here does
  let unloaded = 0;
  w.addEventListener('beforeunload', () => { unloaded += 1; });
  emit('kv:overlay-close');
  assert.equal(w.closed, true);
  assert.equal(overlayOpen(), false);
  assert.deepEqual(keep, [false]);
  assert.ok(calls.some((c) => c[0] === 'overlay_hide'));
  assert.equal(h.backClicks(), 0, 'the session is kept');
  assert.equal(h.readHereClicks(), 1);
  assert.equal(unloaded, 1);
  emit('kv:overlay-close');
  assert.equal(h.readHereClicks(), 1);
});
