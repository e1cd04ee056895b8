// What a hostile page or a failing machine must not get from the real binary: a crash on a long
// download name, clipboard reads without the user's paste, a policy entry for a loopback web
// service, blank top frames, command access from frames and workers that are not the page, and
// a dead web process left unnoticed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { webProcesses } from './lib/web-processes.mjs';
import { VERSION, dataFolder } from '../lib/app-facts.mjs';

let app;
before(async () => {
  app = await launchApp();
  await app.ready('main');
  await app.ready('overlay');
});
after(async () => { await app?.quit(); });

const chinese = (n) => '中'.repeat(n);

test('a download named with 90 Chinese characters is saved under a name cut at a character; the program lives on', async () => {
  const long = `${chinese(90)}.txt`; // 274 bytes
  await app.eval(`const url = URL.createObjectURL(new Blob(['long name'], { type: 'text/plain' }));
    const a = document.createElement('a'); a.href = url; a.download = ${JSON.stringify(long)}; document.body.appendChild(a);
    a.click(); a.remove(); return true;`);
  const folder = path.join(app.dir, 'Downloads');
  const saved = await app.waitFor(() => {
    const names = fs.existsSync(folder) ? fs.readdirSync(folder).filter((n) => n.startsWith('中')) : [];
    return names.length && fs.readFileSync(path.join(folder, names[0]), 'utf8') === 'long name' ? names[0] : null;
  });
  assert.ok(Buffer.byteLength(saved) <= 255, `${Buffer.byteLength(saved)} bytes`);
  assert.match(saved, /^中+\.txt$/u, 'whole characters and the extension');
  assert.equal(saved, `${chinese(83)}.txt`);
  assert.equal(app.child.exitCode, null, 'still running');
  assert.equal(await app.eval('return location.pathname'), '/index.html');
});

test('the security policy has no entry for a web service on the loopback host; raw commands still reach the native side', async () => {
  const policy = await app.eval(`const r = await fetch('/index.html'); return r.headers.get('content-security-policy');`);
  const connect = policy.split(';').map((d) => d.trim()).find((d) => d.startsWith('connect-src '));
  assert.ok(connect.split(' ').includes('ipc:'), connect);
  assert.ok(!connect.includes('localhost'), connect);
  const seen = await app.eval(`window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.blockedURI));
    try { await fetch('http://ipc.localhost/'); } catch (e) {}
    return true;`);
  assert.equal(seen, true);
  await app.waitFor(() => app.eval(`return window.__violations.some((u) => u.startsWith('http://ipc.localhost'))`));
  const raw = await app.eval(`return window.__OVHOST__.core.invoke('app_version', new Uint8Array([1]))
    .then((v) => ({ value: v }), (e) => ({ error: String(e) }))`);
  assert.deepEqual(raw, { value: VERSION }, 'the page\'s own raw command still answers');
});

test('page script cannot read the clipboard; the user\'s own paste still works', async () => {
  // The first-start welcome keeps the keyboard while it is up: put it away first.
  await app.eval(`const later = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Finish later' && b.offsetParent);
    if (later) later.click(); return true;`);
  const copied = `clip-${Date.now()}`;
  // Put text on the clipboard the way a page may: a copy (writes stay allowed).
  assert.deepEqual(await app.eval(`const t = document.createElement('textarea'); t.id = 'clipSrc';
    t.style.cssText = 'position:fixed;top:0;left:0;z-index:2147483647'; t.value = ${JSON.stringify(copied)};
    document.body.appendChild(t); t.focus(); t.select(); return [document.execCommand('copy'), t.value];`), [true, copied]);
  const read = await app.eval(`const t = document.createElement('textarea'); t.id = 'clipDst';
    t.style.cssText = 'position:fixed;top:0;left:0;width:600px;height:300px;z-index:2147483647';
    document.body.appendChild(t); t.focus();
    const pasted = document.execCommand('paste');
    let async;
    try { async = await navigator.clipboard.readText(); } catch (e) { async = e.name; }
    return { pasted, value: t.value, async };`);
  assert.deepEqual(read, { pasted: false, value: '', async: 'NotAllowedError' });
  // The user clicks into the field and presses Ctrl+V.
  const w = await app.window('main');
  execFileSync('xdotool', ['mousemove', String(w.x + 300), String(w.y + 200), 'click', '1']);
  await app.waitFor(() => app.eval(`return document.hasFocus() && document.activeElement.id === 'clipDst'`));
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+v']);
  await app.waitFor(() => app.eval(`return document.getElementById('clipDst').value === ${JSON.stringify(copied)}`));
  await app.eval(`document.getElementById('clipSrc').remove(); document.getElementById('clipDst').remove(); return true;`);
});

const REFUSED = "commands are answered only for the window's own page";

test('only the window\'s own top-frame page gets answers: not a subframe, not a bare message, not a worker', async () => {
  assert.equal(await app.eval(`return window.__OVHOST__.core.invoke('app_version')`), VERSION);
  const frame = await app.eval(`const f = document.createElement('iframe'); f.id = 'probeFrame'; document.body.appendChild(f);
    const w = f.contentWindow;
    return { global: typeof w.__OVHOST__, reply: await w.webkit.messageHandlers.ovhost.postMessage({ cmd: 'app_version', args: {} }) };`);
  assert.deepEqual(frame, { global: 'undefined', reply: { ok: false, error: REFUSED } });
  // A same-origin page in a subframe is not the window's page either.
  const framed = await app.eval(`const f = document.getElementById('probeFrame'); f.src = '/overlay.html';
    await new Promise((r) => f.addEventListener('load', r, { once: true }));
    const w = f.contentWindow;
    return { path: w.location.pathname, global: typeof w.__OVHOST__,
      reply: await w.webkit.messageHandlers.ovhost.postMessage({ cmd: 'app_version', args: {} }) };`);
  assert.deepEqual(framed, { path: '/overlay.html', global: 'undefined', reply: { ok: false, error: REFUSED } });
  await app.eval(`document.getElementById('probeFrame').remove(); return true;`);
  assert.deepEqual(await app.eval(`return window.webkit.messageHandlers.ovhost.postMessage({ cmd: 'app_version', args: {} })`),
    { ok: false, error: REFUSED });
  const worker = await app.eval(`const src = "fetch('ipc://localhost/app_version', { method: 'POST', body: new Uint8Array([1]) })" +
      ".then((r) => r.text().then((t) => postMessage(r.status + ' ' + t)), (e) => postMessage('failed ' + e))";
    const w = new Worker(URL.createObjectURL(new Blob([src], { type: 'text/javascript' })));
    const answer = await new Promise((r) => { w.onmessage = (e) => r(e.data); });
    w.terminate();
    return answer;`);
  assert.equal(worker, `403 {"ok":false,"error":"${REFUSED}"}`);
  // The overlay window's page keeps its own, narrower access.
  assert.deepEqual(await app.eval(`return window.__OVHOST__.core.invoke('overlay_bounds').then((b) => typeof b.visible, (e) => String(e))`, 'overlay'), 'boolean');
});

test('command arguments that cannot be sent, or are too deep, reject at once', async () => {
  const outcomes = await app.eval(`
    const inv = window.__OVHOST__.core.invoke;
    const settledAtOnce = async (make) => {
      let state = 'pending';
      let p;
      try { p = make(); } catch (e) { return 'threw ' + e; }
      p.then((v) => { state = { value: v }; }, (e) => { state = { error: String(e) }; });
      for (let i = 0; i < 5; i++) await null;   // microtasks only: no native round trip fits in them
      return state;
    };
    const nest = (n) => { let v = 'leaf'; for (let i = 0; i < n; i++) v = [v]; return v; };
    return {
      fn: await settledAtOnce(() => inv('kv_log', { level: 'info', msg: () => 1 })),
      symbol: await settledAtOnce(() => inv('kv_log', { level: 'info', msg: Symbol('x') })),
      node: await settledAtOnce(() => inv('kv_log', { level: 'info', msg: document.body })),
      deep: await settledAtOnce(() => inv('kv_log', { level: 'info', msg: nest(30000) })),
      handle: await settledAtOnce(() => window.__KV_DESKTOP__.invoke('kv_log', { level: 'info', msg: nest(200) })),
      fine: await inv('no_such_command', { x: nest(60) }).then(() => 'answered', (e) => String(e)),
    };`);
  assert.deepEqual(outcomes, {
    fn: { error: 'command arguments cannot hold a function' },
    symbol: { error: 'command arguments cannot hold a symbol' },
    node: { error: 'command arguments cannot hold a page element' },
    deep: { error: 'command arguments are nested more than 100 levels deep' },
    handle: { error: 'command arguments are nested more than 100 levels deep' },
    fine: 'Command no_such_command not found',
  });
});

test('every message on the raw command channel is answered: refused at once when it cannot travel, else by the native side', async () => {
  // Each message goes to the channel of the page itself, or of a subframe of it; what it
  // settles with (or PENDING when it does not within the wait).
  const cases = [
    ['page', 'ch.postMessage(() => 1)', 'a command message cannot hold a function'],
    ['page', "ch.postMessage(Symbol('s'))", 'a command message cannot hold a symbol'],
    ['page', 'ch.postMessage(document.body)', 'a command message cannot hold a page element'],
    ['page', 'ch.postMessage(10n)', 'a command message cannot hold a bigint'],
    ['page', 'ch.postMessage({ cmd: () => 1, args: {} })', 'a command message cannot hold a function'],
    ['page', "ch.postMessage({ cmd: 'app_version', args: { f: () => 1 } })", 'command arguments cannot hold a function'],
    ['page', "ch.postMessage({ cmd: 'app_version', args: document.body })", 'command arguments cannot hold a page element'],
    ['page', "ch.postMessage({ cmd: 'app_version', args: { e: new Event('x') } })", 'command arguments cannot hold an object of type Event'],
    ['page', "ch.postMessage({ cmd: 'app_version', args: [new WeakMap()] })", 'command arguments cannot hold an object of type WeakMap'],
    ['page', "ch.postMessage({ get cmd() { throw new Error('no'); } })", 'the command message cannot be read: no'],
    ['page', 'inv(() => 1)', 'a command message cannot hold a function'],
    ['page', "inv(Symbol('s'))", 'a command message cannot hold a symbol'],
    ['page', 'inv(document.body)', 'a command message cannot hold a page element'],
    // What travels is answered natively: the shape first, then the page token, then the name.
    ['page', "ch.postMessage('app_version')", { ok: false, error: 'malformed command message: not a JSON object' }],
    ['page', 'ch.postMessage([1, 2])', { ok: false, error: 'malformed command message: not a JSON object' }],
    ['page', "ch.postMessage({ cmd: 'app_version', args: {} })", { ok: false, error: REFUSED }],
    ['page', 'inv(5)', 'malformed command message: the command name must be a string'],
    ['page', 'inv({ name: "app_version" })', 'malformed command message: the command name must be a string'],
    ['page', 'internals.postMessage({ args: {} })', { ok: false, error: 'malformed command message: the command name must be a string' }],
    ['frame', 'ch.postMessage(() => 1)', 'a command message cannot hold a function'],
    ['frame', "ch.postMessage({ cmd: 'app_version', args: { n: w.document.body } })", 'command arguments cannot hold a page element'],
    ['frame', "ch.postMessage({ cmd: 'app_version', args: { n: document.body } })", 'command arguments cannot hold an object of type HTMLBodyElement'],
    ['frame', "ch.postMessage({ cmd: 'app_version', args: {} })", { ok: false, error: REFUSED }],
  ];
  const outcomes = await app.eval(`
    const f = document.createElement('iframe'); f.id = 'channelFrame'; document.body.appendChild(f);
    const scopes = { page: window, frame: f.contentWindow };
    const settles = (scope, send) => new Promise((resolve) => {
      let p;
      try { p = send(scope.webkit.messageHandlers.ovhost, window.__OVHOST__.core.invoke, window.__OVHOST_INTERNALS__, scope); }
      catch (e) { return resolve('threw ' + e); }
      const late = setTimeout(() => resolve('PENDING'), 5000);
      Promise.resolve(p).then((v) => { clearTimeout(late); resolve(v); },
        (e) => { clearTimeout(late); resolve(typeof e === 'string' ? e : 'rejected with ' + e); });
    });
    const sends = [${cases.map(([, expr]) => `(ch, inv, internals, w) => ${expr}`).join(',\n')}];
    const got = await Promise.all(${JSON.stringify(cases.map(([where]) => where))}.map((where, i) => settles(scopes[where], sends[i])));
    f.remove();
    return got;`);
  assert.deepEqual(outcomes.map((got, i) => [cases[i][0], cases[i][1], got]), cases);
  // The program still answers its page.
  assert.equal(await app.eval(`return window.__OVHOST__.core.invoke('app_version')`), VERSION);
});

test('subframes may start blank; a top frame sent to a blank page is brought back to its own page', async () => {
  const sub = await app.eval(`const f = document.createElement('iframe'); document.body.appendChild(f);
    f.srcdoc = '<p id="x">inside</p>';
    await new Promise((r) => f.addEventListener('load', r, { once: true }));
    const text = f.contentDocument.getElementById('x').textContent; f.remove(); return text;`);
  assert.equal(sub, 'inside');
  const ways = [
    ['a location change', `location.href = 'about:blank';`],
    ['a meta refresh', `const m = document.createElement('meta'); m.httpEquiv = 'refresh'; m.content = '0;url=about:blank'; document.head.appendChild(m);`],
  ];
  for (const [how, js] of ways) {
    const before = app.stdout.split('\n').filter((l) => l.startsWith('[webview] window main left its page for about:blank')).length;
    await app.eval(`window.__stayed = true; ${js} return true;`).catch(() => {});
    await app.waitFor(() => app.stdout.split('\n').filter((l) => l.startsWith('[webview] window main left its page for about:blank')).length > before);
    await app.ready('main');
    assert.deepEqual(await app.eval('return [location.href, window.__stayed === true]'), ['ovapp://localhost/index.html', false], how);
  }
});


test('a web process that dies is noticed: logged, the page loaded again, the user told', async () => {
  await app.eval('window.__beforeCrash = true; return true;');
  const victims = webProcesses(app.child.pid);
  assert.ok(victims.length >= 1, 'the windows have web processes');
  for (const pid of victims) process.kill(pid, 'SIGKILL');
  await app.waitFor(() => app.stdout.includes('[webview] the web process of window main crashed; loading its page again'));
  await app.ready('main');
  assert.equal(await app.eval('return window.__beforeCrash === true'), false, 'a fresh page');
  assert.equal(await app.eval(`return window.__OVHOST__.core.invoke('app_version')`), VERSION);
  const told = await app.waitFor(async () => (await app.request('questions')).find((q) => q.message.startsWith('The window “Orlavoce” ')));
  assert.equal(told.window, 'main');
  assert.deepEqual([told.message, told.detail, told.buttons], [
    'The window “Orlavoce” stopped working and was loaded again.',
    'Its page crashed. Anything not yet saved in it may be lost.', ['OK']]);
  // The hidden overlay window comes back too, logged but without troubling the user.
  if (victims.length > 1) {
    await app.waitFor(() => app.stdout.includes('[webview] the web process of window overlay crashed; loading its page again'));
    await app.ready('overlay');
    assert.equal((await app.request('questions')).filter((q) => q.message.includes('On Air')).length, 0);
  }
  assert.equal(app.child.exitCode, null);
});

async function launchWithRecord(place) {
  const home = fs.mkdtempSync(path.join(app.dir, 'media-'));
  const folder = dataFolder(home);
  fs.mkdirSync(folder, { recursive: true });
  place(path.join(folder, 'media-access.json'));
  const other = await launchApp({ home, env: { OV_TEST_MOCK_CAPTURE: '1' } });
  await other.ready('main');
  return other;
}

test('a FIFO at the media-access record\'s place freezes nothing', async () => {
  const other = await launchWithRecord((file) => execFileSync('mkfifo', [file]));
  try {
    assert.equal(await other.eval(`return window.__OVHOST__.core.invoke('media_permission_status', { kind: 'audio' })`), 'not-determined');
  } finally {
    await other.quit();
  }
});

test('an "Allow" that cannot be written holds for the session, and the user is told', async () => {
  // A folder where the record should be: it can be neither read nor replaced.
  const other = await launchWithRecord((file) => fs.mkdirSync(file));
  try {
    await other.eval(`window.__asked = window.__OVHOST__.core.invoke('request_media_permission', { kind: 'audio' })
      .then((v) => ({ value: v }), (e) => ({ error: String(e) })); return true;`);
    const prompt = await other.waitFor(async () => (await other.request('questions')).findIndex((q) => q.message.includes('would like to access the microphone')) + 1);
    await other.request('answer', { n: prompt - 1, button: 1 });
    assert.deepEqual(await other.eval('return window.__asked'), { value: true });
    const told = await other.waitFor(async () => (await other.request('questions')).find((q) => q.message.includes('could not save')));
    assert.equal(told.message, 'Orlavoce could not save your choice for the microphone.');
    assert.match(told.detail, /^It holds until you quit Orlavoce, and you will be asked again next time\. The record could not be written: .*media-access\.json: /);
    const tracks = await other.eval(`const s = await navigator.mediaDevices.getUserMedia({ audio: true });
      const t = s.getTracks().map((x) => [x.kind, x.readyState]); s.getTracks().forEach((x) => x.stop()); return t;`);
    assert.deepEqual(tracks, [['audio', 'live']]);
    assert.equal((await other.request('questions')).filter((q) => q.message.includes('would like to access')).length, 1, 'asked once');
  } finally {
    await other.quit();
  }
});
