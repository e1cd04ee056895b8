// The editor in the real program: a script written and saved survives a restart
// and opens in the reader; a long paste goes in a part at a time through its web view's own
// editing, and one undo takes it out.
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

test('a long paste goes in a part at a time, is undone in one step, and saves as pasted', async () => {
  await app?.quit();
  app = await launchApp();
  await app.ready('main');
  await app.waitFor(() => app.eval(`return !!document.getElementById('edStatus')`));
  const started = await app.eval(`
    document.getElementById('newBtn').click();
    document.getElementById('edName').value = 'Pasted long';
    const area = document.getElementById('edArea');
    area.focus();
    document.execCommand('insertText', false, 'before after');
    const sel = window.getSelection();
    sel.collapse(area.firstChild.firstChild, 'before '.length);
    const words = [];
    for (let i = 0; i < 30000; i++) words.push('w' + i.toString(36) + (i % 100 === 99 ? '\\n\\n' : ' '));
    window.pasted = words.join('').trim();
    const dt = new DataTransfer();
    dt.setData('text/plain', window.pasted);
    area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    return { busy: area.getAttribute('aria-busy') === 'true', holders: area.querySelectorAll('[data-ov-paste]').length };
  `);
  assert.deepEqual(started, { busy: true, holders: 1 }, 'the rest goes into a holder the web view kept');
  await app.waitFor(() => app.eval(`return !document.getElementById('edArea').hasAttribute('aria-busy')`));
  const undone = await app.eval(`
    document.execCommand('undo');
    const html = document.getElementById('edArea').innerHTML;
    document.execCommand('redo');
    return html;
  `);
  assert.equal(undone.replace(/&nbsp;/g, ' '), '<p>before after</p>');
  const saved = await app.eval(`
    const rt = await import('/js/library/rich-text.js');
    const m = await import('/js/main.js');
    document.getElementById('edSave').click();
    const item = m.lib.library.find((i) => i.name === 'Pasted long');
    // The web view's own paste may wrap the joined ends in a span: the readable text is compared.
    const expected = rt.sanitizeRich(rt.textToHtml(window.pasted)).replace(/^<p>/, '<p>before ').replace(/<\\/p>$/, 'after</p>');
    return { same: rt.plainTextOf(item) === rt.plainTextOf({ rich: expected }), count: item.count };
  `);
  assert.deepEqual(saved, { same: true, count: 30001 }, 'the last pasted word runs on into "after" as a paste does');
});
