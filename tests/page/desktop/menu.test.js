// The menu, notices and shortcuts sections outside the web view: "kv:menu" ids drive the
// page's own controls and commands, notices replace each other, and the shortcut list's
// failures reach the user as a notice.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { loadSections, settle } from './fake-host.mjs';

const SECTIONS = ['handle', 'notices', 'shortcuts', 'menu'];

// A little tree: enough for appendChild/removeChild and lookups by id.
function miniDom() {
  const byId = new Map();
  const make = (tag) => {
    const el = {
      tagName: String(tag).toUpperCase(), children: [], parentNode: null, style: {}, textContent: '', id: '',
      attrs: {}, setAttribute(k, v) { el.attrs[k] = String(v); }, addEventListener() {},
      appendChild(c) {
        if (c.parentNode) c.parentNode.removeChild(c);
        c.parentNode = el;
        el.children.push(c);
        if (c.id) byId.set(c.id, c);
        return c;
      },
      removeChild(c) {
        el.children = el.children.filter((x) => x !== c);
        c.parentNode = null;
        if (byId.get(c.id) === c) byId.delete(c.id);
        return c;
      },
    };
    return el;
  };
  const body = make('body');
  return {
    body,
    byId,
    doc: { body, createElement: make, getElementById: (id) => byId.get(id) || null },
  };
}

function button(id, { disabled = false } = {}) {
  const b = { id, disabled, clicks: 0, click() { b.clicks += 1; } };
  return b;
}

function keyTarget() {
  const t = { keys: [], dispatchEvent(ev) { t.keys.push([ev.type, ev.init.key, ev.init.code, ev.init.bubbles, ev.init.cancelable]); } };
  return t;
}
class FakeKeyboardEvent {
  constructor(type, init) { this.type = type; this.init = init; }
}

function setup({ answer, buttons = [], win = {}, overlayViewport } = {}) {
  const dom = miniDom();
  for (const b of buttons) dom.byId.set(b.id, b);
  const host = loadSections(SECTIONS, {
    standIns: overlayViewport ? { 'overlay-mirror': { overlayViewport } } : {},
    answer,
    doc: dom.doc,
    win: { KeyboardEvent: FakeKeyboardEvent, ...win },
  });
  return { ...host, dom, menu: (id) => host.emit('kv:menu', id) };
}

test('the routing table presses the workspace\'s own buttons', () => {
  const cases = [
    // [id, buttons, the button expected to be pressed or null]
    ['open-prompter', [button('startBtn'), button('reopenBtn')], 'startBtn'],
    ['open-prompter', [button('startBtn', { disabled: true }), button('reopenBtn')], 'reopenBtn'],
    ['open-prompter', [button('reopenBtn')], 'reopenBtn'],
    ['open-prompter', [button('startBtn', { disabled: true }), button('reopenBtn', { disabled: true })], null],
    ['toggle', [button('goBtn')], 'goBtn'],
    ['toggle', [button('goBtn', { disabled: true })], null],
    ['top', [button('restartBtn')], 'restartBtn'],
    ['keep-on-top', [button('kv-top')], 'kv-top'],
    ['keep-on-top', [], null],
    ['no-such-item', [button('goBtn'), button('startBtn')], null],
  ];
  for (const [id, buttons, expected] of cases) {
    const { menu } = setup({ buttons });
    menu(id);
    const pressed = buttons.filter((b) => b.clicks > 0).map((b) => b.id);
    assert.deepEqual(pressed, expected ? [expected] : [], `${id} with ${buttons.map((b) => b.id + (b.disabled ? '(off)' : '')).join(',')}`);
  }
});

test('keys go to the reader document on screen, never to a viewport left from an earlier visit to the overlay window', () => {
  const inline = keyTarget();
  const shadow = keyTarget();
  const viewport = (active) => ({ active: () => active, document: () => shadow });

  // reading inline, with an old hidden viewport still there
  let h = setup({ buttons: [{ id: 'readerFrame', contentDocument: inline }], overlayViewport: viewport(false) });
  h.menu('resync');
  h.menu('nudge-fwd');
  h.menu('nudge-back');
  assert.deepEqual(inline.keys, [
    ['keydown', 'r', 'KeyR', true, true],
    ['keydown', 'PageDown', 'PageDown', true, true],
    ['keydown', 'PageUp', 'PageUp', true, true],
  ]);
  assert.deepEqual(shadow.keys, []);

  // popped out: the hidden viewport being mirrored
  h = setup({ overlayViewport: viewport(true) });
  h.menu('resync');
  assert.deepEqual(shadow.keys, [['keydown', 'r', 'KeyR', true, true]]);

  // no reader open: nothing, no error
  h = setup({ overlayViewport: viewport(false) });
  assert.doesNotThrow(() => h.menu('nudge-fwd'));
  assert.equal(shadow.keys.length, 1);
});

test('updates and diagnostics: the command\'s answer becomes the notice, a declined export none', async () => {
  const cases = [
    ['updates', { value: '1.5.16' }, 'Version 1.5.16 downloaded \u2014 restart Orlavoce to apply it.'],
    ['updates', { value: null }, 'You\u2019re on the latest version.'],
    ['updates', { error: 'feed unreachable' }, 'Could not check for updates: feed unreachable'],
    ['updates', { error: new Error('Command check_for_updates not found') }, 'Could not check for updates: Command check_for_updates not found'],
    ['logs', { value: '/home/u/Orlavoce-diagnostics.zip' }, 'Diagnostics saved. Attach the file to your support email if you choose to send it.'],
    ['logs', { value: null }, null],
    ['logs', { error: 'disk full' }, 'Could not export diagnostics: disk full'],
  ];
  for (const [id, outcome, text] of cases) {
    const command = id === 'updates' ? 'check_for_updates' : 'export_diagnostics';
    const h = setup({
      answer: (cmd) => {
        if (cmd !== command) return null;
        if ('error' in outcome) throw outcome.error;
        return outcome.value;
      },
    });
    h.menu(id);
    await settle();
    assert.ok(h.calls.some((c) => c[0] === command), id);
    const shown = h.dom.byId.get('kv-notice');
    assert.equal(shown ? shown.textContent : null, text, `${id} ${JSON.stringify(outcome)}`);
  }
});

test('guide and website open the site\'s pages; a failure to open is told, with the address', async () => {
  const h = setup({ answer: (cmd) => { if (cmd === 'open_external') throw 'no browser'; return null; } });
  const base = h.D.baseUrl || '';
  h.menu('guide');
  await settle();
  assert.equal(h.dom.byId.get('kv-notice').textContent, `Could not open the browser (no browser). Open ${base}/help in a browser yourself.`);
  h.menu('website');
  await settle();
  assert.deepEqual(h.calls.filter((c) => c[0] === 'open_external').map((c) => c[1]), [{ path: '/help' }, { path: '/' }]);
  assert.equal(h.dom.byId.get('kv-notice').textContent, `Could not open the browser (no browser). Open ${base}/ in a browser yourself.`);
});

test('account, setup and the camera items call what other sections offer, only when it is there', async () => {
  const seen = [];
  const errors = [];
  const h = setup({
    win: {
      OV_OPEN_CAMERA_SETTINGS: () => seen.push('camera-settings'),
      OV_LENSGATE: { open: async () => { throw new Error('service not running'); } },
      console: { log() {}, error: (t) => errors.push(t) },
    },
  });
  for (const id of ['account', 'setup']) assert.doesNotThrow(() => h.menu(id));
  h.D.showAccount = () => seen.push('account');
  h.D.startOnboarding = () => seen.push('setup');
  h.menu('account');
  h.menu('setup');
  h.menu('camera-settings');
  h.menu('camera-setup');
  await settle();
  assert.deepEqual(seen, ['account', 'setup', 'camera-settings']);
  assert.deepEqual(errors, ['service not running']);
  // without the camera section the items do nothing
  const bare = setup();
  assert.doesNotThrow(() => { bare.menu('camera-settings'); bare.menu('camera-setup'); });
});

test('a notice replaces the one shown and stays six seconds after the last one', () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const h = setup();
    h.D.notice('first');
    const el = h.dom.byId.get('kv-notice');
    assert.equal(el.parentNode, h.dom.body);
    assert.match(el.style.cssText, /z-index:9600/);
    mock.timers.tick(2000);
    h.D.notice('second');
    assert.equal(h.dom.body.children.filter((c) => c.id === 'kv-notice').length, 1);
    assert.equal(h.dom.byId.get('kv-notice'), el);
    assert.equal(el.textContent, 'second');
    mock.timers.tick(5999);
    assert.equal(el.parentNode, h.dom.body);
    mock.timers.tick(1);
    assert.equal(el.parentNode, null);
    // markup is shown as text
    h.D.notice('<b>x</b>');
    assert.equal(h.dom.byId.get('kv-notice').textContent, '<b>x</b>');
  } finally {
    mock.timers.reset();
  }
});

test('a shortcut list that cannot be loaded is said in a notice', async () => {
  const cases = [
    [async () => { throw new TypeError('Failed to fetch'); }, 'Could not load the shortcut list: Failed to fetch'],
    [async () => ({ ok: true, json: async () => { throw new SyntaxError('Unexpected token'); } }), 'Could not load the shortcut list: Unexpected token'],
    [async () => ({ ok: false, status: 404, json: async () => ({}) }), 'Could not load the shortcut list: HTTP 404'],
  ];
  for (const [fetch, text] of cases) {
    const h = setup({ win: { fetch } });
    h.menu('shortcuts');
    await settle();
    await settle();
    assert.equal(h.dom.byId.get('kv-notice').textContent, text);
    assert.equal(h.dom.byId.get('kv-shortcuts'), undefined);
  }
});

test('without the framework\'s listen the menu section registers nothing', () => {
  const h = loadSections(SECTIONS, { host: { core: { invoke: async () => null }, event: {} } });
  assert.deepEqual(h.D.sections, SECTIONS);
  assert.equal(typeof h.D.notice, 'function');
  assert.equal(h.heard.size, 0);
});
