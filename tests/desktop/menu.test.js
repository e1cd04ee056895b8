// The native menu in the real binary: every own item's activation and its accelerator reach
// "main" as "kv:menu" with the item's id, from either window's focus; items this build lacks
// are greyed out; the overlay window cannot send "kv:menu"; Ctrl+W and Ctrl+Q act natively.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { tempFolder } from '../lib/temp-folders.mjs';

const OWN_IDS = ['account', 'open-prompter', 'toggle', 'top', 'resync', 'nudge-fwd', 'nudge-back', 'keep-on-top',
  'camera-settings', 'camera-setup', 'guide', 'setup', 'shortcuts', 'updates', 'logs', 'website', 'licenses'];
const GREYED = [];

// Real key presses through the X server, to whichever window has the focus.
const press = (keys) => execFileSync('xdotool', ['key', '--clearmodifiers', keys]);

let app;
before(async () => {
  // The diagnostics export's consent dialog is answered by closing it.
  const answers = path.join(tempFolder('ov-menu-'), 'dialogs');
  fs.writeFileSync(answers, '');
  app = await launchApp({ env: { OV_TEST_DIALOGS: answers } });
  await app.ready('main');
  await app.ready('overlay');
  // Records what reaches the page beside the menu section's own listener.
  await app.eval(`window.__menuSeen = [];
    await window.__OVHOST__.event.listen('kv:menu', (e) => window.__menuSeen.push(e.payload));
    return true;`);
});
after(async () => { await app?.quit(); });

const seen = () => app.eval('return window.__menuSeen.slice()');
const clearSeen = () => app.eval('window.__menuSeen.length = 0; return true;');
const dialogRows = () => app.eval(`const d = document.getElementById('kv-shortcuts');
  return d ? d.querySelectorAll('tr').length : 0;`);

test('each available own item reaches "main" as kv:menu with its id; greyed items refuse', async () => {
  // The items that open or pop out windows are chosen last.
  const late = ['open-prompter', 'keep-on-top'];
  const order = [...OWN_IDS.filter((id) => !GREYED.includes(id) && !late.includes(id)), ...late];
  for (const id of order) {
    await clearSeen();
    await app.request('menu', { item: id });
    await app.waitFor(async () => (await seen()).includes(id));
    assert.deepEqual(await seen(), [id]);
  }
  for (const id of GREYED) {
    await assert.rejects(app.request('menu', { item: id }), /unavailable/);
  }
  await assert.rejects(app.request('menu', { item: 'no-such-item' }), /no menu item/);
  // the page acted on two of them
  assert.deepEqual(app.openerLog().map((u) => new URL(u).pathname), ['/help', '/']);
  await app.waitFor(async () => (await dialogRows()) === 15);
  await app.request('menu', { item: 'shortcuts' });
  await app.waitFor(async () => (await dialogRows()) === 0);
});

test('the overlay window cannot send kv:menu itself', async () => {
  await clearSeen();
  const refused = await app.eval(`try { await window.__OVHOST__.event.emitTo('main', 'kv:menu', 'toggle'); return 'sent'; }
    catch (e) { return String(e); }`, 'overlay');
  assert.match(refused, /may not be sent from overlay/);
  assert.deepEqual(await seen(), []);
});

test('accelerators reach "main" from the workspace and from the overlay window', async () => {
  // "Open Prompter" above popped the overlay window out, and a popped-out reader comes to the
  // front: put it away, and the workspace has the keyboard again.
  await app.eval("await window.__OVHOST__.core.invoke('overlay_hide', {}); return true;");
  await app.waitFor(async () => (await app.window('main')).focused);
  await clearSeen();
  press('ctrl+slash');
  await app.waitFor(async () => (await dialogRows()) === 15);
  press('ctrl+slash');
  await app.waitFor(async () => (await dialogRows()) === 0);
  assert.deepEqual(await seen(), ['shortcuts', 'shortcuts']);

  await app.eval("await window.__OVHOST__.core.invoke('overlay_show', { focus: true }); return true;");
  await app.waitFor(async () => (await app.window('overlay')).focused);
  await clearSeen();
  press('ctrl+shift+space');
  press('ctrl+shift+Down');
  press('ctrl+shift+r');
  await app.waitFor(async () => (await seen()).length === 3);
  assert.deepEqual(await seen(), ['toggle', 'nudge-fwd', 'resync']);

  // Ctrl+W in the overlay window only hides it; the workspace hears of it.
  await app.eval(`window.__closed = 0;
    await window.__OVHOST__.event.listen('kv:overlay-close', () => { window.__closed += 1; });
    return true;`);
  press('ctrl+w');
  await app.waitFor(async () => !(await app.window('overlay')).visible);
  await app.waitFor(() => app.eval('return window.__closed === 1'));
  assert.equal(app.child.exitCode, null);
});

// A page that does not answer the quit guard (here: it never answers again) does not hold the
// quit for ever: the user is asked whether to quit anyway, and quits.
const QUITS = [
  { name: 'Ctrl+Q quits with exit code 0', page: null, asked: [] },
  {
    name: 'Ctrl+Q while the page does not answer asks whether to quit anyway, and Quit Anyway quits with exit code 0',
    page: 'setTimeout(() => { for (;;); }, 0); return true;',
    asked: [['Orlavoce is not answering while it closes. Quit anyway?', ['Keep Waiting', 'Quit Anyway']]],
  },
];
for (const { name, page, asked } of QUITS) {
  test(name, async () => {
    const answers = path.join(tempFolder('ov-menu-quit-'), 'dialogs');
    fs.writeFileSync(answers, 'Quit Anyway\n');
    const other = await launchApp({ env: { OV_TEST_DIALOGS: answers } });
    try {
      await other.ready('main');
      await other.waitFor(async () => (await other.window('main')).focused);
      if (page) await other.eval(page);
      press('ctrl+q');
      const { code, signal } = await other.exited;
      assert.deepEqual({ code, signal }, { code: 0, signal: null });
      const log = fs.existsSync(answers + '.log') ? fs.readFileSync(answers + '.log', 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];
      assert.deepEqual(log.map((q) => [q.message, q.buttons]), asked);
    } finally {
      await other.quit();
    }
  });
}
