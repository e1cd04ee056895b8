// Pop out in the real binary: the workspace's reader moves into the overlay window, which comes
// to the front with the keyboard and mirrors the script; closing that window from its title bar
// brings the script back inline where it was, where heard words move its highlight, releases
// keep-awake, and a later Pop out shows the window again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { startBus, startFake, readLog } from './lib/buses.mjs';
import { tempFolder } from '../lib/temp-folders.mjs';

let app, log;
const services = [];
before(async () => {
  log = path.join(tempFolder('ov-popout-'), 'inhibitors.log');
  const session = await startBus();
  const system = await startBus();
  services.push(session, system);
  services.unshift(await startFake('screensaver', session, log), await startFake('logind', system, log));
  app = await launchApp({ env: { DBUS_SESSION_BUS_ADDRESS: session.address, DBUS_SYSTEM_BUS_ADDRESS: system.address } });
  await app.ready('main');
  await app.ready('overlay');
  // The session's voice side is replaced by a recorder: starting and stopping are what the
  // test looks at (no microphone here).
  await app.eval(`
    const t = await import('/js/reader/transport-view.js');
    const cd = await import('/js/reader/countdown-view.js');
    const voiceControl = (await import('/js/main.js')).voice.control;
    window.__voice = { starts: 0, stops: 0 };
    Object.assign(voiceControl, {
      start: () => { window.__voice.starts++; return cd.withCue(() => t.beginRun('listening')); },
      connecting: () => false,
      stop: () => { window.__voice.stops++; },
    });
    const ok = t.openReaderFor({ id: 'popout-test', name: 'Pop-out', text: Array.from({ length: 300 }, (_, i) => 'word' + i).join(' ') });
    return ok;`);
});
after(async () => {
  await app?.quit();
  for (const s of services) await s.stop();
});
const inhibitor = () => readLog(log).map((l) => `${l.service} ${l.method}`);

const popOut = () => app.eval(`document.getElementById('reopenBtn').click(); return document.getElementById('reopenBtn').textContent;`);

// What the window manager says: the active window's title, and the title of the topmost of
// the program's two windows.
function windowManagerView() {
  const x = (args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
  const active = x(['getactivewindow', 'getwindowname']);
  const stacking = execFileSync('xprop', ['-root', '_NET_CLIENT_LIST_STACKING'], { encoding: 'utf8' });
  const ids = (stacking.split('#')[1] || '').split(',').map((v) => v.trim()).filter(Boolean);
  const titles = ids.map((id) => { try { return x(['getwindowname', String(parseInt(id, 16))]); } catch { return ''; } });
  const ours = titles.filter((t) => t === 'Orlavoce' || t === 'Orlavoce \u2014 On Air');
  return { active, top: ours.at(-1) };
}

test('Pop out brings the overlay window to the front with the keyboard and mirrors the script into it', async () => {
  await app.waitFor(async () => (await app.window('main')).focused);
  assert.equal(await popOut(), 'Read here');
  await app.waitFor(async () => (await app.window('overlay')).visible);
  await app.wmSettled('overlay');
  await app.waitFor(async () => (await app.window('overlay')).focused);
  assert.equal((await app.window('main')).focused, false);
  await app.waitFor(() => {
    const v = windowManagerView();
    return v.active === 'Orlavoce \u2014 On Air' && v.top === 'Orlavoce \u2014 On Air' ? v : null;
  });
  await app.waitFor(() => app.eval(`return document.querySelectorAll('#scriptText span.w[data-i]').length === 300`, 'overlay'));
  assert.equal(await app.eval(`return document.body.classList.contains('kv-live')`, 'overlay'), true);
  // The hidden viewport takes the overlay window's page size.
  const inner = await app.eval('return [innerWidth, innerHeight]', 'overlay');
  await app.waitFor(async () => {
    const f = await app.eval(`const f = document.getElementById('kv-shadow-viewport'); return [Number(f.getAttribute('width')), Number(f.getAttribute('height'))]`);
    return f[0] === Math.max(200, inner[0]) && f[1] === Math.max(150, inner[1]);
  });
  // A key pressed in the overlay window reaches the workspace's reader document, and a style
  // change there comes back to the overlay window.
  await app.eval(`const rw = await import('/js/reader/window-view.js'); window.__keys = [];
    rw.readerDocument().addEventListener('keydown', (e) => window.__keys.push([e.key, e.code])); return true;`);
  await app.eval(`await window.__OVHOST__.event.emitTo('main', 'kv:overlay-key', { key: 'PageDown', code: 'PageDown' }); return true;`, 'overlay');
  await app.waitFor(() => app.eval(`return window.__keys.length === 1`));
  assert.deepEqual(await app.eval('return window.__keys'), [['PageDown', 'PageDown']]);
  // PageDown nudged the script on: where the scroll stops, the word at the eye line is current.
  await app.waitFor(() => app.eval(`const f = (await import('/js/main.js')).pageFollower; return f.currentIndex() > 0;`));
  await app.eval(`const rw = await import('/js/reader/window-view.js'); rw.readerDocument().body.classList.add('mirror'); return true;`);
  await app.waitFor(() => app.eval(`return document.body.className === 'mirror kv-live kv-nocam'`, 'overlay'));
  await app.eval(`const rw = await import('/js/reader/window-view.js'); rw.readerDocument().body.classList.remove('mirror'); return true;`);
  await app.waitFor(() => app.eval(`return !document.body.classList.contains('mirror')`, 'overlay'));
});

test('closing the overlay window keeps the script open: the reader comes back inline where it was', async () => {
  await app.eval(`document.getElementById('goBtn').click(); return true;`);
  await app.waitFor(() => app.eval(`return window.__voice.starts === 1`));
  // Held 50 ms after Go: the display and idle inhibitors.
  await app.waitFor(() => inhibitor().length === 2);
  const index = () => app.eval(`const f = (await import('/js/main.js')).pageFollower; return f.currentIndex();`);
  const at = await index();
  const session = () => app.eval(`const rs = await import('/js/reader/run-state.js');
    return { running: rs.isRunning(), stops: window.__voice.stops, go: document.getElementById('goBtn').textContent };`);
  const held = await session();
  assert.deepEqual({ ...held, stops: undefined }, { running: true, stops: undefined, go: 'Pause' });
  await app.close('overlay');
  await app.waitFor(async () => !(await app.window('overlay')).visible);
  const after = await app.waitFor(() => app.eval(`
    const rw = await import('/js/reader/window-view.js');
    const frame = document.getElementById('readerFrame');
    if (!frame || !rw.popupAlive()) return null;
    return {
      alive: rw.popupAlive(),
      control: document.getElementById('controlView').classList.contains('active'),
      poppedOut: document.getElementById('controlView').classList.contains('popped-out'),
      button: document.getElementById('reopenBtn').textContent,
      inline: rw.readerDocument() === frame.contentDocument,
      words: rw.readerDocument().querySelectorAll('#scriptText span.w[data-i]').length,
    };`));
  assert.deepEqual(after, { alive: true, control: true, poppedOut: false, button: 'Pop out', inline: true, words: 300 });
  assert.equal(await index(), at, 'the reader stays on the word it was on');
  assert.deepEqual(await session(), held, 'the session runs on inline: the voice engine was not stopped');
  // Words heard now (in the engine's canonical forms) move the highlight in the inline reader,
  // the document the user reads.
  const heard = Array.from({ length: 6 }, (_, k) => 'word' + (at + k));
  await app.eval(`const { follower } = (await import('/js/main.js')).pageFollower;
    const { canonForms } = await import('/js/voice/words/normalize.js');
    follower.advanceWith(${JSON.stringify(heard)}.map((w) => canonForms(w)[0])); return true;`);
  const shown = () => app.eval(`const rw = await import('/js/reader/window-view.js');
    const doc = document.getElementById('readerFrame').contentDocument;
    return { inline: rw.readerDocument() === doc, current: doc.querySelector('#scriptText .w.current')?.dataset.i ?? null };`);
  await app.waitFor(async () => (await shown()).current === String(at + 6));
  assert.deepEqual(await shown(), { inline: true, current: String(at + 6) });
  assert.equal(await index(), at + 6);
  await app.waitFor(() => inhibitor().length === 4);
  assert.deepEqual(inhibitor().sort(), ['logind Inhibit', 'logind released', 'screensaver Inhibit', 'screensaver UnInhibit']);
});

test('a later Pop out shows the same overlay window again', async () => {
  await app.eval(`
    const t = await import('/js/reader/transport-view.js');
    t.openReaderFor({ id: 'again', name: 'Again', text: 'one two three four five' });
    return true;`);
  assert.equal(await popOut(), 'Read here');
  await app.waitFor(async () => (await app.window('overlay')).visible);
  await app.waitFor(() => app.eval(`return document.querySelectorAll('#scriptText span.w[data-i]').length === 5`, 'overlay'));
  assert.equal(await app.eval(`document.getElementById('reopenBtn').click(); return document.getElementById('reopenBtn').textContent;`), 'Pop out');
  await app.waitFor(async () => !(await app.window('overlay')).visible);
});

test('the popped-out reader is put back on its remembered box and keeps it saved while open', async () => {
  await app.eval(`const t = await import('/js/reader/transport-view.js');
    t.openReaderFor({ id: 'geom', name: 'Geometry', text: 'one two three four five six' });
    localStorage.setItem('kv_wingeom', JSON.stringify({ x: 300, y: 200, width: 700, height: 420 }));
    return true;`);
  assert.equal(await popOut(), 'Read here');
  const placed = await app.waitFor(async () => {
    const o = await app.window('overlay');
    return o.visible && Math.abs(o.width - 700) <= 2 && Math.abs(o.x - 300) <= 2 ? o : null;
  });
  assert.ok(Math.abs(placed.height - 420) <= 40, `height ${placed.height}`);
  // While it is open its box is saved again (the 1.5 s poll), so the place survives a reload.
  await app.eval(`localStorage.removeItem('kv_wingeom'); return true;`);
  const saved = await app.waitFor(async () => JSON.parse(await app.eval(`return localStorage.getItem('kv_wingeom')`)));
  assert.ok(Math.abs(saved.x - 300) <= 2 && saved.width >= 600, JSON.stringify(saved));
  assert.equal(await app.eval(`document.getElementById('reopenBtn').click(); return document.getElementById('reopenBtn').textContent;`), 'Pop out');
  await app.waitFor(async () => !(await app.window('overlay')).visible);
});
