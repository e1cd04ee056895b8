// Diagnostics in the real program: the structured log takes only allow-listed, harmless values
// from either window, free text is refused outside probe mode, and the export asks first, then
// asks where, and writes a file that holds none of what the session used: script text, the
// script's name, e-mail and web addresses, or device labels.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { privateHome, logFolder } from './lib/probe-run.mjs';
import { dataFolder } from '../lib/app-facts.mjs';

const SCRIPT_NAME = 'Quarterly keynote Lisbon';
const SCRIPT_TEXT = 'Good evening everyone and welcome to the harbour pavilion';
const EMAIL = 'ana.lima@example.com';
const SECRET_URL = 'ws://127.0.0.1:9/listen?token=tk-8812&keyterms=harbour%20pavilion';

let app;
let dialogs;
before(async () => {
  const home = privateHome('ov-diag-');
  const data = dataFolder(home);
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(path.join(data, 'media-access.json'), JSON.stringify({ audio: 'authorized', video: 'authorized' }));
  dialogs = path.join(home, 'dialogs');
  fs.writeFileSync(dialogs, '');
  app = await launchApp({ home, env: { OV_TEST_MOCK_CAPTURE: '1', OV_TEST_DIALOGS: dialogs } });
  await app.ready('main');
  await app.ready('overlay');
});
after(async () => { await app?.quit(); });

const logs = () => logFolder(app.dir);
const events = () => fs.readFileSync(path.join(logs(), 'diagnostics.jsonl'), 'utf8').trimEnd().split('\n').map((l) => JSON.parse(l));
const shown = () => (fs.existsSync(`${dialogs}.log`) ? fs.readFileSync(`${dialogs}.log`, 'utf8').trimEnd().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
const answer = (...lines) => fs.writeFileSync(dialogs, lines.map((l) => `${l}\n`).join(''));
const notice = () => app.eval("const n = document.getElementById('kv-notice'); return n ? n.textContent : null;");
const invoke = (cmd, args, window = 'main') => app.eval(`
  try { return { value: (await window.__OVHOST__.core.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})) ?? null }; }
  catch (e) { return { error: String(e) }; }`, window);

test('the structured log takes allow-listed events from both windows and refuses the rest', async () => {
  const cases = [
    ['main', 'page', { phase: 'probe-check', ok: true, rate: 0.12345 }, null],
    ['overlay', 'overlay.cam', { phase: 'shown', width: 640, height: 480 }, null],
    ['main', 'Page', {}, 'diagnostic event not allowed: Page'],
    ['main', 'page', { label: 'x' }, 'diagnostic field not allowed: label'],
    ['main', 'page', { name: 'USB Camera (046d:0825)' }, 'diagnostic value for name is not a short token'],
    ['main', 'voice.socket', { host: 'https://h/p' }, 'diagnostic value for host is not a short token'],
    ['overlay', 'page', { kind: [] }, 'diagnostic value for kind must be a number, bool or short token'],
  ];
  for (const [window, event, fields, error] of cases) {
    const got = await invoke('diag_event', { event, fields }, window);
    assert.deepEqual(got, error ? { error } : { value: null }, `${window} ${event} ${JSON.stringify(fields)}`);
  }
  const mine = events().filter((e) => e.phase === 'probe-check' || e.e === 'overlay.cam');
  assert.deepEqual(mine.map(({ t, ...rest }) => rest), [
    { e: 'page', ok: true, phase: 'probe-check', rate: 0.123 },
    { e: 'overlay.cam', height: 480, phase: 'shown', width: 640 },
  ]);
  assert.deepEqual(await invoke('kv_diag', { msg: 'free text' }), { error: 'free-text diagnostics are only recorded in probe mode' });
  assert.equal(fs.existsSync(path.join(logs(), 'probe.log')), false);
  assert.deepEqual(await invoke('kv_diag', { msg: 'x' }, 'overlay'), { error: 'Command kv_diag not allowed by ACL' });
});

test('a session that used a script, an address, a socket and devices exports none of them', async () => {
  // The session: a script written in the editor, devices captured and listed, a voice socket whose
  // address carries a token and script words, and a page that tries to log all of it.
  const session = await app.eval(`
    document.getElementById('newBtn').click();
    await new Promise((r) => setTimeout(r, 300));
    document.getElementById('edName').value = ${JSON.stringify(SCRIPT_NAME)};
    document.getElementById('edArea').textContent = ${JSON.stringify(SCRIPT_TEXT)};
    document.getElementById('edArea').dispatchEvent(new Event('input', { bubbles: true }));
    document.getElementById('edSave').click();
    const s = await navigator.mediaDevices.getUserMedia({ audio: true, video: true });
    const labels = s.getTracks().map((t) => t.label);
    const devices = (await navigator.mediaDevices.enumerateDevices()).map((d) => d.label);
    s.getTracks().forEach((t) => t.stop());
    const ws = new WebSocket(${JSON.stringify(SECRET_URL)});
    await new Promise((r) => { ws.onerror = r; ws.onclose = r; setTimeout(r, 3000); });
    const D = window.__KV_DESKTOP__;
    for (const v of [...labels, ...devices, ${JSON.stringify(SCRIPT_TEXT)}, ${JSON.stringify(SCRIPT_NAME)},
                     ${JSON.stringify(EMAIL)}, ${JSON.stringify(SECRET_URL)}, location.href]) {
      D.diag('page', { name: v });
      D.diag('voice.socket', { host: v });
      D.diag('page', { origin: v });
    }
    const lib = (await import('/js/main.js')).lib;
    return { labels: labels.concat(devices).filter(Boolean), names: lib.library.map((i) => i.name) };`);
  assert.ok(session.labels.length >= 2, JSON.stringify(session));
  assert.ok(session.names.includes(SCRIPT_NAME), JSON.stringify(session));
  await app.waitFor(() => events().some((e) => e.e === 'voice.socket' && e.phase === 'opening'));

  answer('Export\u2026', `save:${path.join(app.dir, 'export.txt')}`);
  await app.request('menu', { item: 'logs' });
  await app.waitFor(async () => (await notice()) === 'Diagnostics saved. Attach the file to your support email if you choose to send it.');
  const [consent, save] = shown();
  assert.equal(consent.kind, 'message');
  assert.equal(consent.title, 'Export diagnostics for support?');
  assert.match(consent.message, /^The export is a text file of technical events from the last 14 days/);
  assert.equal(consent.detail, 'Nothing is sent. You choose where to save the file and whether to share it.');
  assert.deepEqual(consent.buttons, ['Cancel', 'Export\u2026']);
  assert.deepEqual([save.kind, save.suggested, save.filter, save.extension], ['save', 'orlavoce-diagnostics.txt', 'Text', 'txt']);

  const text = fs.readFileSync(path.join(app.dir, 'export.txt'), 'utf8');
  const [header, ...rest] = text.trimEnd().split('\n');
  assert.match(header, /^# Orlavoce 1\.5\.15 diagnostics export, \d+ \(unix seconds\), linux x86_64$/);
  const exported = rest.map((l) => JSON.parse(l));
  assert.ok(exported.some((e) => e.e === 'launch'));
  assert.ok(exported.some((e) => e.e === 'voice.socket' && e.host === '127.0.0.1:9'), text);
  const lower = text.toLowerCase();
  const leaks = [...session.labels, ...SCRIPT_TEXT.split(' ').filter((w) => w.length > 4), ...SCRIPT_NAME.split(' '),
    EMAIL, 'example.com', 'listen', 'token', 'tk-8812', 'keyterms', 'pavilion', 'index.html', '@'];
  for (const leak of leaks) assert.ok(!lower.includes(leak.toLowerCase()), `${leak} leaked:\n${text}`);
});

test('the export: cancelled consent opens no save panel, a cancelled panel writes nothing, a file is replaced', async () => {
  const target = path.join(app.dir, 'again.txt');
  const before = shown().length;
  answer('Cancel');
  assert.deepEqual(await invoke('export_diagnostics', {}), { value: null });
  assert.deepEqual(shown().slice(before).map((d) => d.kind), ['message']);
  answer('Export\u2026', 'cancel');
  assert.deepEqual(await invoke('export_diagnostics', {}), { value: null });
  assert.deepEqual(shown().slice(before).map((d) => d.kind), ['message', 'message', 'save']);
  assert.equal(fs.existsSync(target), false);
  fs.writeFileSync(target, 'old content that is longer than a header line would ever be, surely, by far\n'.repeat(20));
  answer('Export\u2026', `save:${target}`);
  assert.deepEqual(await invoke('export_diagnostics', {}), { value: target });
  assert.match(fs.readFileSync(target, 'utf8'), /^# Orlavoce 1\.5\.15 diagnostics export, [^\n]*\n\{/);
  assert.ok(!fs.readFileSync(target, 'utf8').includes('old content'));
});
