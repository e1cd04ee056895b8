// Import and export in the real program: Upload answered by the test build's file chooser,
// imported scripts read in the reader, exports and backups saved where the save dialog says.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchApp } from './lib/app.mjs';
import { docxFile, pdfFile } from '../page/import/document-fixtures.js';

let app;
let work;
let chooserList;
let dialogs;
before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-import-files-'));
  chooserList = path.join(work, 'chooser.txt');
  fs.writeFileSync(path.join(work, 'Keynote.docx'), docxFile([{ heading: 'Keynote' }, 'Thank you all for being here tonight.']));
  fs.writeFileSync(path.join(work, 'Report.pdf'), pdfFile([[{ y: 700, text: 'Sales grew this year.' }, { y: 688, text: 'We thank the team.' }]]));
  fs.writeFileSync(chooserList, `${path.join(work, 'Keynote.docx')}\n${path.join(work, 'Report.pdf')}\n`);
  // The save dialog's answers, in order: the exported script, then the backup.
  dialogs = path.join(work, 'dialogs.txt');
  fs.writeFileSync(dialogs, `save:${path.join(work, 'saved', 'Report.txt')}\nsave:${path.join(work, 'saved', 'orlavoce-library.json')}\n`);
  fs.mkdirSync(path.join(work, 'saved'));
  app = await launchApp({ env: { OV_TEST_FILE_CHOOSER: chooserList, OV_TEST_DIALOGS: dialogs } });
  await app.ready('main');
  await app.waitFor(() => app.eval(`return !!document.getElementById('uploadBtn')`));
});
after(async () => {
  await app?.quit();
  fs.rmSync(work, { recursive: true, force: true });
});

test('Upload opens the file chooser; a Word file and a PDF become scripts that read in the reader', async () => {
  await app.eval(`document.getElementById('uploadBtn').click(); return true;`);
  const note = await app.waitFor(async () => {
    const t = await app.eval(`return document.getElementById('note').textContent`);
    return /^Added|Could not/.test(t) ? t : null;
  });
  assert.equal(note.trim(), 'Added 2 scripts.');
  const read = await app.eval(`
    const m = await import('/js/main.js');
    const item = m.lib.library.find((i) => i.name === 'Keynote');
    const t = await import('/js/reader/transport-view.js');
    if (!t.openReaderFor(item)) return 'reader did not open';
    const words = [...document.querySelectorAll('#previewText .w[data-i]')].map((w) => w.textContent.trim());
    const pdf = m.lib.library.find((i) => i.name === 'Report');
    return { words, pdf: pdf && pdf.text };
  `);
  assert.deepEqual(read.words, ['Keynote', 'Thank', 'you', 'all', 'for', 'being', 'here', 'tonight.']);
  assert.equal(read.pdf, 'Sales grew this year. We thank the team.');
});

test('an exported script and a backup are saved whole where the save dialog says; a plain download lands whole', async () => {
  const downloads = path.join(app.dir, 'Downloads');
  const saved = path.join(work, 'saved');
  await app.eval(`
    const m = await import('/js/main.js');
    const row = [...document.querySelectorAll('#scriptList > li.script-row')].find((li) => li.querySelector('.row-name').textContent === 'Report');
    row.querySelector('summary').click();
    [...row.querySelectorAll('[role=menuitem]')].find((b) => b.textContent === 'Export script').click();
    return true;
  `);
  const txt = path.join(saved, 'Report.txt');
  await app.waitFor(() => fs.existsSync(txt) && fs.readFileSync(txt, 'utf8') === 'Sales grew this year. We thank the team.');
  await app.eval(`document.getElementById('backupLibraryBtn').click(); return true;`);
  const json = path.join(saved, 'orlavoce-library.json');
  const backup = await app.waitFor(() => {
    try { return JSON.parse(fs.readFileSync(json, 'utf8')); } catch { return null; }
  });
  assert.deepEqual(backup.scripts.map((s) => s.name).sort(), ['Keynote', 'Report']);

  // The backup's link is released after one second: a backup near the 20 MB limit must
  // still be saved whole by then.
  const size = 19 * 1024 * 1024;
  await app.eval(`
    const { downloadBlob } = await import('/js/dom/download-blob.js');
    downloadBlob(new Blob(['x'.repeat(${size})], { type: 'application/json' }), 'large-backup.json', 1000);
    return true;
  `);
  const large = path.join(downloads, 'large-backup.json');
  await app.waitFor(() => fs.existsSync(large) && fs.statSync(large).size === size, { timeout: 30000 });
});
