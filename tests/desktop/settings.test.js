// Settings in the real program, as a new user meets them: Preferences opens the
// workspace settings; a changed text size and colour scheme show in the reader at once
// and survive a restart; a saved reading setup applies in one click; search finds
// "eye line".
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';

let app;
after(async () => { await app?.quit(); });

const OPEN_READER = `
  const t = await import('/js/reader/transport-view.js');
  if (!t.openReaderFor({ id: 1, name: 'Settings check', text: 'Good evening and welcome to the show. '.repeat(20) })) return 'reader did not open';
  const view = await import('/js/reader/window-view.js');
  const doc = view.readerDocument();
  const cs = doc.defaultView.getComputedStyle(doc.getElementById('scriptText'));
  return { fs: cs.fontSize, bg: doc.defaultView.getComputedStyle(doc.body).backgroundColor };
`;

test('Preferences, text size and scheme in the reader across a restart, a setup in one click, search', async () => {
  app = await launchApp();
  await app.ready('main');
  await app.waitFor(() => app.eval(`return !!document.getElementById('workspaceBtn')`));
  const prefs = await app.eval(`
    const b = document.getElementById('workspaceBtn');
    if (b.disabled) return 'Preferences is disabled';
    b.click();
    const d = document.getElementById('workspaceDialog');
    const out = { open: d.open, label: d.getAttribute('aria-label'), theme: d.contains(document.getElementById('uiTheme')) };
    document.getElementById('workspaceDone').click();
    return out;
  `);
  assert.deepEqual(prefs, { open: true, label: 'Workspace settings', theme: true });

  assert.deepEqual(await app.eval(OPEN_READER), { fs: '52px', bg: 'rgb(10, 10, 12)' });
  const changed = await app.eval(`
    document.getElementById('customizeBtn').click();
    const n = document.getElementById('fsCtlNumber');
    n.value = '72';
    n.dispatchEvent(new Event('change'));
    const sel = document.getElementById('schemeSel');
    sel.value = 'paper';
    sel.dispatchEvent(new Event('change'));
    const view = await import('/js/reader/window-view.js');
    const doc = view.readerDocument();
    return { fs: doc.defaultView.getComputedStyle(doc.getElementById('scriptText')).fontSize, bg: doc.defaultView.getComputedStyle(doc.body).backgroundColor };
  `);
  assert.deepEqual(changed, { fs: '72px', bg: 'rgb(245, 242, 232)' });

  const setup = await app.eval(`
    document.getElementById('setupName').value = 'Big paper';
    document.getElementById('saveSetupBtn').click();
    const n = document.getElementById('fsCtlNumber');
    n.value = '40';
    n.dispatchEvent(new Event('change'));
    document.getElementById('savedSetup').value = '0';
    document.getElementById('applySetupBtn').click();
    return [document.getElementById('setupStatus').textContent, JSON.parse(localStorage.getItem('kv_settings')).fs];
  `);
  assert.deepEqual(setup, ['Reading setup applied.', 72]);

  const found = await app.eval(`
    const s = document.getElementById('settingsSearch');
    s.value = 'eye line';
    s.dispatchEvent(new Event('input'));
    return [...document.querySelectorAll('#settingsSearchList > .set-group')].map((g) => g.id);
  `);
  assert.deepEqual(found, ['grp-layout']);

  const home = app.dir;
  await app.close('main');
  assert.equal((await app.exited).code, 0);
  await app.quit();
  fs.rmSync(path.join(home, 'control.sock'), { force: true });
  app = await launchApp({ home });
  await app.ready('main');
  await app.waitFor(() => app.eval(`return !!document.getElementById('customizeBtn')`));
  const after = await app.waitFor(() => app.eval(OPEN_READER));
  // Applying "Big paper" turned the scheme into its custom colours: the same paper look.
  assert.deepEqual(after, { fs: '72px', bg: 'rgb(245, 242, 232)' });
});
