// The editor in the real program: a script written and saved survives a restart
// and opens in the reader.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';

let app;
after(async () => { await app?.quit(); });

test('a script written in the editor survives a restart and opens in the reader', async () => {
  app = await launchApp();
  await app.ready('main');
  await app.waitFor(() => app.eval(`return !!document.getElementById('edStatus')`));
  const saved = await app.eval(`
    document.getElementById('newBtn').click();
    if (document.getElementById('editorModal').hidden) return 'editor did not open';
    document.getElementById('edName').value = 'Written here';
    const area = document.getElementById('edArea');
    area.focus();
    document.execCommand('insertText', false, 'Good evening and welcome to the show');
    document.getElementById('edSave').click();
    return { open: !document.getElementById('editorModal').hidden, stored: localStorage.getItem('kv_library') };
  `);
  assert.equal(saved.open, false, JSON.stringify(saved));
  assert.match(saved.stored, /Written here/);

  // Closing the window ends the program the way a user does, so storage is flushed.
  const home = app.dir;
  await app.close('main');
  assert.equal((await app.exited).code, 0);
  await app.quit();
  fs.rmSync(path.join(home, 'control.sock'), { force: true });
  app = await launchApp({ home });
  await app.ready('main');
  const read = await app.waitFor(() => app.eval(`
    const m = await import('/js/main.js');
    const item = m.lib.library.find((i) => i.name === 'Written here');
    if (!item) return null;
    const t = await import('/js/reader/transport-view.js');
    if (!t.openReaderFor(item)) return 'reader did not open';
    const words = [...document.querySelectorAll('#previewText .w[data-i]')].map((w) => w.textContent.trim());
    return { count: item.count, rich: item.rich, words, name: document.getElementById('scriptName').textContent };
  `));
  assert.equal(read.count, 7);
  assert.equal(read.name, 'Written here');
  assert.deepEqual(read.words, ['Good', 'evening', 'and', 'welcome', 'to', 'the', 'show']);
});
