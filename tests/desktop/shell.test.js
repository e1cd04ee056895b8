// The workspace page in the real "main" window: head scripts, stylesheet, fonts and the
// page script all load under the content policy from the embedded assets.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { launchApp } from './lib/app.mjs';

const CONFIG = JSON.parse(fs.readFileSync(new URL('../../config/app.json', import.meta.url), 'utf8'));

let app;
before(async () => {
  app = await launchApp();
  await app.ready('main');
});
after(async () => { await app?.quit(); });

test('index.html loads in "main" with its head scripts, stylesheet, fonts and page script', async () => {
  const got = await app.waitFor(() => app.eval(`
    const faces = {};
    for (const f of ['Schibsted Grotesk', 'Archivo', 'JetBrains Mono']) {
      try { faces[f] = (await document.fonts.load('16px "' + f + '"')).length; } catch (e) { faces[f] = String(e); }
    }
    const started = document.getElementById('transport').contains(document.getElementById('shortcutDetails'));
    if (!started) return null;
    return {
      href: location.href,
      title: document.title,
      heads: [...document.head.querySelectorAll('script')].map((s) => s.getAttribute('src')),
      version: document.getElementById('verBadge').textContent,
      started,
      bg: getComputedStyle(document.body).backgroundColor,
      font: getComputedStyle(document.body).fontFamily,
      faces,
      theme: document.body.dataset.uiTheme,
      storage: (() => { try { localStorage.setItem('__probe', '1'); localStorage.removeItem('__probe'); return true; } catch { return false; } })(),
      note: document.getElementById('note').textContent,
    };
  `));
  assert.match(got.href, /\/index\.html/);
  assert.equal(got.title, 'Orlavoce — Voice-Tracking Teleprompter');
  assert.deepEqual(got.heads, ['desktop.js']);
  // the version badge shows the build's own version, from the one place it is written
  assert.equal(got.version, `${CONFIG.version} · beta`);
  assert.equal(await app.eval(`return await window.__OVHOST__.core.invoke('app_version');`), CONFIG.version);
  assert.equal(got.started, true);
  assert.equal(got.bg, 'rgb(14, 24, 48)');
  assert.match(got.font, /^"?Schibsted Grotesk"?,/);
  assert.deepEqual(got.faces, { 'Schibsted Grotesk': 1, Archivo: 1, 'JetBrains Mono': 1 });
  assert.equal(got.theme, 'night');
  assert.equal(got.storage, true);
  assert.equal(got.note, '');
  assert.doesNotMatch(app.stdout, /Content Security Policy|Refused to/i);
  assert.doesNotMatch(app.stdout, /\[webview:error\]/);
});

test('settings kept in the page store survive a reload of the window', async () => {
  await app.eval(`localStorage.setItem('ov_workspace', JSON.stringify({ theme: 'paper', editorSize: 50 })); location.reload(); return true;`).catch(() => {});
  const got = await app.waitFor(() => app.eval(`
    if (document.readyState !== 'complete' || document.body.dataset.uiTheme !== 'paper') return null;
    return { bg: getComputedStyle(document.body).backgroundColor, ws: JSON.parse(localStorage.getItem('ov_workspace')) };
  `));
  assert.equal(got.bg, 'rgb(220, 231, 242)');
  assert.equal(got.ws.editorSize, 36);
});

test('a developer flag left in the page store arms nothing and is let go', async () => {
  await app.eval(`window.__before = true; localStorage.setItem('kv_dev', 'true'); location.reload(); return true;`).catch(() => {});
  const got = await app.waitFor(() => app.eval(`
    if (window.__before || document.readyState !== 'complete' || !(await import('./js/shell/sign-out.js')).signOutSteps.installed()) return null;
    return { hook: typeof window.__KV_TEST__, stored: localStorage.getItem('kv_dev') };
  `));
  assert.deepEqual(got, { hook: 'undefined', stored: null });
});

test('Help › Third-Party Notices lists every shipped dependency, each with its licence text', async () => {
  await app.request('menu', { item: 'licenses' });
  const texts = await app.waitFor(() => app.eval(`
    const rows = [...document.querySelectorAll('#kv-lic-area button')];
    return rows.length ? rows.map((b) => b.dataset.file) : null;
  `));
  assert.equal(texts.length, 25);
  // one of them, as the dialog shows it
  await app.eval(`document.querySelector('#kv-lic-area button[data-file="pdfjs-3.11.174-LICENSE"]').click(); return true;`);
  await app.waitFor(() => app.eval(`return /Apache License/.test(document.getElementById('kv-lic-text')?.textContent || '');`));
  const served = await app.eval(`
    const out = {};
    for (const l of ${JSON.stringify(texts)}) {
      const r = await fetch('/licenses/' + l);
      out[l] = [r.status, r.headers.get('content-type'), (await r.text()).length];
    }
    return out;
  `);
  for (const [name, [status, type, length]] of Object.entries(served)) {
    assert.equal(status, 200, name);
    assert.match(type, /^text\/plain/, name);
    assert.ok(length > 100, `${name}: ${length} characters`);
  }
  // every package the shipped Mammoth build holds, and the fonts and PDF.js, are in the record
  const manifest = await app.eval(`return await (await fetch('/licenses/vendor-manifest.json')).json();`);
  const held = [...fs.readFileSync(new URL('../../node_modules/mammoth/mammoth.browser.js', import.meta.url), 'utf8')
    .matchAll(/^\/\/ Module: (\S+)@(\S+)$/gm)].map((m) => `${m[1]}@${m[2]}`).filter((m) => !m.startsWith('mammoth@'));
  const recorded = manifest.dependencySources.map((d) => `${d.name}@${d.version}`);
  for (const m of held) assert.ok(recorded.includes(m), m);
  assert.deepEqual(Object.keys(manifest.sources).sort(), ['Archivo (font)', 'JetBrains Mono (font)', 'Mammoth', 'PDF.js', 'QR code generator', 'Schibsted Grotesk (font)', 'WebM muxer']);
  await app.request('menu', { item: 'licenses' });
  await app.waitFor(() => app.eval(`return !document.getElementById('kv-licences');`));
});
