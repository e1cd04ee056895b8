// The real binary: windows from the configuration, the command channel under per-window
// permissions, the security policy, the navigation guard, the desktop layer's logging, exit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { VERSION, CHANNEL, stateFolder } from '../lib/app-facts.mjs';

let app;
before(async () => {
  app = await launchApp();
  await app.ready('main');
  await app.ready('overlay');
});
after(async () => { await app?.quit(); });

const call = (cmd, args, window) => app.call(cmd, args, window);

test('both windows exist as configured, the overlay window hidden and unfocused', async () => {
  const main = await app.window('main');
  assert.equal(main.title, 'Orlavoce');
  assert.equal(main.visible, true);
  assert.equal(main.width, 1180);
  // the window manager may trim the height to fit the 900-unit screen with its title bar
  assert.ok(main.height >= 600 && main.height <= 900, `height ${main.height}`);
  const overlay = await app.window('overlay');
  assert.equal(overlay.title, 'Orlavoce — On Air');
  assert.equal(overlay.visible, false);
  assert.equal(overlay.focused, false);
});

test('closing the overlay window before it was ever shown hides it cleanly and "main" hears it', async () => {
  await app.eval(`window.__earlyCloses = [];
    await window.__OVHOST__.event.listen('kv:overlay-close', (e) => window.__earlyCloses.push(e.payload));`);
  await app.close('overlay');
  await app.waitFor(() => app.eval('return window.__earlyCloses.length === 1'));
  assert.equal((await app.window('overlay')).visible, false);
  assert.doesNotMatch(app.stderr, /CRITICAL/, 'no toolkit assertion on a window not yet on screen');
});

test('the overlay window is placed on the only display by the placement rule', async () => {
  const overlay = await app.window('overlay');
  // 1440 x 900: 0.78 x 1440 wide, max(0.52 x 900, 320) high, centred, max(0.05 x 900, 24) below the top
  assert.ok(Math.abs(overlay.width - 1123.2) <= 1, `width ${overlay.width}`);
  assert.equal(overlay.height, 468);
  assert.ok(Math.abs(overlay.x - 158) <= 1, `x ${overlay.x}`);
  assert.ok(Math.abs(overlay.y - 45) <= 1, `y ${overlay.y}`);
});

test('commands answer through the channel with their exact errors', async () => {
  assert.deepEqual(await call('app_version'), { value: VERSION });
  assert.deepEqual(await call('launch_args'), { value: [] });
  assert.deepEqual(await call('App_version'), { error: 'Command App_version not found' });
  assert.deepEqual(await call('app_version '), { error: 'Command app_version  not found' });
  assert.deepEqual(await call('open_external', { path: 'help' }), { error: 'path must be root-relative' });
  assert.deepEqual(await call('kv_log', { level: 5, msg: 'x' }), {
    error: 'invalid args `level` for command `kv_log`: invalid type: integer `5`, expected a string',
  });
});

test('the overlay window may not call the workspace commands', async () => {
  assert.deepEqual(await call('app_version', {}, 'overlay'), { error: 'Command app_version not allowed by ACL' });
  assert.deepEqual(await call('open_external', { path: '/' }, 'overlay'), { error: 'Command open_external not allowed by ACL' });
  const emit = await app.eval(`try { await window.__OVHOST__.event.emit('kv:menu', 'x'); return 'sent'; } catch (e) { return e; }`, 'overlay');
  assert.equal(emit, 'Command event:emit not allowed by ACL');
});

test('events reach listeners in the other window', async () => {
  await app.eval(`window.__got = []; await window.__OVHOST__.event.listen('kv:overlay-key', (e) => window.__got.push([e.payload, e.source])); return true;`, 'main');
  await app.eval(`await window.__OVHOST__.event.emitTo('main', 'kv:overlay-key', {n: 1}); return true;`, 'overlay');
  const got = await app.waitFor(() => app.eval('return window.__got.length ? window.__got : null;', 'main'));
  assert.deepEqual(got, [[{ n: 1 }, 'overlay']]);
});

test('site links in the workspace open in the system browser; the workspace stays', async () => {
  await app.eval('window.__stayed = true; return true;');
  const click = (selector) => app.eval(`document.querySelector(${JSON.stringify(selector)}).click(); return true;`);
  await click('a.ab-help');
  await app.waitFor(() => app.openerLog().some((u) => u.endsWith('/help')));
  // The brand link opens the website's home and neither reloads nor leaves the workspace.
  await click('a.brand');
  await app.waitFor(() => app.openerLog().some((u) => /^https?:\/\/[^/]+\/$/.test(u)));
  // The phone-controller link pairs in the workspace: it opens nothing.
  await click('#usePhoneLink');
  assert.equal(await app.eval('return window.__stayed === true && location.pathname'), '/index.html');
  assert.ok(!app.openerLog().some((u) => u.includes('/remote')), app.openerLog().join(','));
  assert.ok(!app.stdout.includes('[navigation refused] ovapp://localhost/help'), 'the link itself never navigated');
});

test('open_external hands the base and the path to the system opener', async () => {
  assert.deepEqual(await call('open_external', { path: '/help' }), { value: null });
  assert.ok(app.openerLog().some((u) => u.endsWith('/help')), app.openerLog().join(','));
});

test('the security policy blocks foreign fetches and run-time inline scripts', async () => {
  const fetched = await app.eval(`try { await fetch('https://example.com/'); return 'fetched'; } catch (e) { return e.name; }`);
  assert.equal(fetched, 'TypeError');
  const inline = await app.eval(`window.__inlineRan = false;
    const reported = new Promise((r) => document.addEventListener('securitypolicyviolation', (e) => r(e.violatedDirective), { once: true }));
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true'; document.head.appendChild(s);
    const directive = await reported;
    return { ran: window.__inlineRan, directive };`);
  assert.equal(inline.ran, false);
  assert.match(inline.directive, /^script-src/);
  const styled = await app.eval(`const d = document.createElement('div'); d.style.color = 'rgb(1, 2, 3)'; document.body.appendChild(d);
    const c = getComputedStyle(d).color; d.remove(); return c;`);
  assert.equal(styled, 'rgb(1, 2, 3)');
  assert.equal(await app.eval('return window.isSecureContext && typeof crypto.subtle.digest === "function"'), true);
});

// The guard's refusal as the test build reports it, so the page's place is checked after it.
const refused = (url) => app.waitFor(() => app.stdout.split('\n').includes(`[navigation refused] ${url}`));

test('the navigation guard keeps the page where it is', async () => {
  await app.eval('window.__stayed = true; return true;');
  // The web view itself refuses a file URL before asking the guard: the refusal of the
  // navigation that follows it shows that it was dealt with.
  for (const [target, seen] of [['https://example.com/', 'https://example.com/'], ['http://localhost/index.html', null],
    ['file:///etc/hostname', false], ['data:text/html,hi', null], ['mailto:someone@example.com', null],
    ['/help', 'ovapp://localhost/help']]) {
    await app.eval(`location.href = ${JSON.stringify(target)}; return true;`).catch(() => {});
    if (seen === false) continue;
    await refused(seen || target);
    const href = await app.eval('return location.href');
    assert.match(href, /^ovapp:\/\/localhost\/index\.html/, target);
  }
  assert.equal(await app.eval('return window.__stayed === true'), true, 'the page was never reloaded');
  // A link that opens a new window goes to the system browser instead.
  await app.eval(`window.open('https://example.com/terms', '_blank'); return true;`);
  await app.waitFor(() => app.openerLog().includes('https://example.com/terms'));
});

test('page errors and unhandled rejections reach the native log', async () => {
  await app.eval(`window.dispatchEvent(new ErrorEvent('error', { message: 'ReferenceError: nope is not defined',
    filename: location.href, lineno: 12 })); return true;`);
  await app.eval(`Promise.reject('plain reason'); return true;`);
  const lines = await app.waitFor(() => {
    const l = app.stdout.split('\n');
    return l.some((x) => x.includes('unhandled rejection: plain reason')) && l.some((x) => x.endsWith(':12')) ? l : null;
  });
  assert.ok(lines.includes('[webview:error] ReferenceError: nope is not defined @ ovapp://localhost/index.html:12'), lines.join('\n'));
  assert.ok(lines.includes('[webview:error] unhandled rejection: plain reason'));
});

test('the desktop layer styles selects and wraps audio contexts', async () => {
  assert.equal(await app.eval('return !!document.getElementById("kv-desktop-controls")'), true);
  assert.equal(await app.eval('return typeof window.__KV_DESKTOP__.invoke'), 'function');
  assert.equal(await app.eval('const c = new AudioContext({ sampleRate: 16000 }); const r = c.sampleRate; c.close(); return r;'), 16000);
});

// What a self-test, a developer or a tool looks for by name, with the members the page's files add.
const HANDLE_MEMBERS = ['invoke', 'signedIn', 'user', 'baseUrl', 'diag', 'notice', 'signOut', 'reloadAccount',
  'showAccount', 'startOnboarding', 'onboarding', 'launchArgs'];

test('the published doors: the handle with its members, the version, the teardown, the sign-out hooks, the saves', async () => {
  await app.waitFor(() => app.eval(`return ${JSON.stringify(HANDLE_MEMBERS)}.every((n) => n in window.__KV_DESKTOP__)`));
  const doors = await app.eval(`return {
    version: window.KV_VERSION, channel: window.KV_CHANNEL,
    teardown: typeof window.OV_TEARDOWN, hooks: Array.isArray(window.OV_SIGNOUT_HOOKS) ? window.OV_SIGNOUT_HOOKS.length : null,
    saves: [typeof window.KV_STREAM_SAVE, typeof window.KV_NATIVE_SAVE, typeof window.OV_LENSGATE],
    key: 'deviceKey' in window.__KV_DESKTOP__,
  };`);
  assert.deepEqual(doors, { version: VERSION, channel: CHANNEL, teardown: 'function', hooks: 2, saves: ['object', 'function', 'object'], key: false });
});

test('both web views start in their page\'s background colour, not white', async () => {
  assert.equal((await app.window('main')).background, '#0e1830');
  assert.equal((await app.window('overlay')).background, '#0a0a0c');
});

test('a main window stored off every display comes back on screen; closing it exits 0', async () => {
  const home = fs.mkdtempSync(path.join(app.dir, 'offscreen-'));
  const stateDir = stateFolder(home);
  fs.mkdirSync(stateDir, { recursive: true });
  fs.writeFileSync(path.join(stateDir, 'window-state.json'), JSON.stringify({ main: { x: -2000, y: 120, width: 1180, height: 760 } }));
  const second = await launchApp({ home });
  try {
    await second.ready();
    const w = await second.waitFor(async () => { const m = await second.window('main'); return m.x >= 0 ? m : null; });
    assert.equal(w.x, 0);
    await second.close('main');
    const { code } = await second.exited;
    assert.equal(code, 0);
    const saved = JSON.parse(fs.readFileSync(path.join(stateDir, 'window-state.json'), 'utf8'));
    assert.ok(saved.main, 'main geometry saved on exit');
    assert.equal(saved.overlay, undefined, 'the overlay window is never remembered');
  } finally {
    await second.quit();
  }
});

test('the main window comes back full screen and undecorated as it was left, and is saved so again', async () => {
  const home = fs.mkdtempSync(path.join(app.dir, 'fullscreen-'));
  const stateDir = stateFolder(home);
  fs.mkdirSync(stateDir, { recursive: true });
  fs.writeFileSync(path.join(stateDir, 'window-state.json'), JSON.stringify({
    main: { x: 40, y: 40, width: 1000, height: 700, maximized: false, visible: true, fullscreen: true, decorated: false },
  }));
  const second = await launchApp({ home });
  try {
    await second.ready();
    await second.waitFor(async () => { const m = await second.window('main'); return m.width === 1440 && m.height === 900; });
    await second.close('main');
    await second.exited;
    const saved = JSON.parse(fs.readFileSync(path.join(stateDir, 'window-state.json'), 'utf8')).main;
    assert.deepEqual([saved.fullscreen, saved.decorated, saved.visible], [true, false, true], JSON.stringify(saved));
    assert.deepEqual([saved.width, saved.height], [1000, 700], 'the box to leave full screen for is kept');
  } finally {
    await second.quit();
  }
});

test('a download link of a page blob saves the file and leaves the page where it is', async () => {
  await app.eval(`const url = URL.createObjectURL(new Blob(['hello script'], { type: 'text/plain' }));
    const a = document.createElement('a'); a.href = url; a.download = 'My Script.txt'; document.body.appendChild(a);
    a.click(); a.remove(); return true;`);
  const file = path.join(app.dir, 'Downloads', 'My Script.txt');
  await app.waitFor(() => fs.existsSync(file) && fs.readFileSync(file, 'utf8') === 'hello script');
  assert.match(await app.eval('return location.href'), /^ovapp:\/\/localhost\/index\.html/);
});
