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
  assert.deepEqual(raw, { value: '1.5.15' }, 'the page\'s own raw command still answers');
});

test('page script cannot read the clipboard; the user\'s own paste still works', async () => {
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
