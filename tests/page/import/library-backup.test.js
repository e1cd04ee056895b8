import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeLibrary } from '../library/helpers.js';
import { createLibraryTransfer, MSG_EXPORT_CANCELLED, MSG_BACKUP_CANCELLED } from '../../../app/js/import/library-transfer.js';
import { createImportOperations } from '../../../app/js/import/import-operation.js';
import {
  validateLibraryBackup, backupText, MSG_BACKUP_SHAPE, MSG_BACKUP_SCRIPT, MSG_BACKUP_SCRIPT_SIZE, MSG_BACKUP_SIZE,
  MSG_RESTORE_REFUSED, MSG_NO_STORAGE,
} from '../../../app/js/import/library-backup.js';
import { sanitizeRich, plainTextOf, textToHtml } from '../../../app/js/library/rich-text.js';
import { cleanFolder } from '../../../app/js/library/folder-path.js';
import { cleanScriptName } from '../../../app/js/library/names.js';

function setup(opts = {}) {
  const made = makeLibrary(opts);
  made.lib.libAccount.signedOut();
  const said = [];
  const downloads = [];
  let storeWorks = true;
  const ops = createImportOperations({ shownPartition: () => made.lib.shownPartition() });
  const transfer = createLibraryTransfer({
    lib: made.lib, ops,
    say: (text, bad) => said.push({ text, bad: !!bad }),
    download: (blob, name, ms) => downloads.push({ blob, name, ms }),
    nativeSave: () => opts.nativeSave || null,
    storeWorks: () => storeWorks,
    now: () => new Date(2026, 2, 2, 13, 45, 37).getTime(),
    cleanScriptName, cleanFolder, sanitizeRich, textToHtml, plainTextOf,
  });
  return { ...made, transfer, ops, said, downloads, breakStore: () => { storeWorks = false; } };
}

const backup = (scripts) => ({ format: 'orlavoce-library', version: 1, scripts });
const fileOf = (text) => ({ size: text.length, text: async () => text, arrayBuffer: async () => new TextEncoder().encode(text).buffer });

test('a backup restores into a fresh library as the same scripts', async () => {
  const a = setup();
  a.lib.addToLibrary({ name: 'Opening', text: 'Good evening everyone', folder: 'Talks/2026', pinned: true });
  a.lib.addToLibrary({ name: 'Styled', rich: '<h1>Title</h1><p>Some <b>bold</b> words</p>' });
  a.transfer.saveBackup();
  assert.deepEqual(a.said.at(-1), { text: 'Backup download started.', bad: false });
  const { blob, name, ms } = a.downloads[0];
  assert.equal(name, 'orlavoce-library.json');
  assert.equal(ms, 1000);
  assert.equal(blob.type, 'application/json');
  const text = await blob.text();
  assert.equal(text, backupText(JSON.parse(text)), 'indented by two spaces');
  assert.deepEqual(Object.keys(JSON.parse(text).scripts[0]), ['name', 'text', 'rich', 'folder', 'pinned']);

  const b = setup();
  await b.transfer.restoreFromFile(fileOf(text));
  assert.deepEqual(b.said.at(-1), { text: '2 scripts restored. Existing scripts were kept.', bad: false });
  const shape = (lib) => lib.library.map((i) => [i.name, i.text ?? null, i.rich ?? null, i.folder, i.pinned]).sort();
  assert.deepEqual(shape(b.lib), shape(a.lib));

  // Again: nothing new, and the same words.
  await b.transfer.restoreFromFile(fileOf(text));
  assert.deepEqual(b.said.at(-1), { text: '0 scripts restored. Existing scripts were kept.', bad: false });
  assert.equal(b.lib.library.length, 2);
});

test('merge rules: folder is identity, duplicates arrive once, wordless skipped, rich wins, hostile markup cleaned', () => {
  const s = setup();
  s.lib.addToLibrary({ name: 'Same', text: 'hello world', folder: 'A' });
  const n = s.transfer.importLibraryBackup(backup([
    { name: 'Same', text: 'hello world', rich: null, folder: 'A' },
    { name: 'Same', text: 'hello world', rich: null, folder: 'B' },
    { name: 'Twice', text: 'one two', rich: null },
    { name: 'Twice', text: 'one two', rich: null },
    { name: 'Blank', text: '   ', rich: null },
    { name: 'Both', text: 'plain words', rich: '<p>rich <i>words</i></p>' },
    { name: 'Hostile', text: null, rich: '<img src=x onerror=alert(1)><p onclick="x()">safe text</p><script>bad()</script>' },
    { name: '  Spaced  ', text: 'x', rich: null, folder: ' Deep / ./ Folder ', pinned: 'yes' === 'no' },
  ]));
  assert.equal(n, 5);
  const byName = (name, folder) => s.lib.library.find((i) => i.name === name && (folder == null || i.folder === folder));
  assert.ok(byName('Same', 'B'));
  assert.equal(s.lib.library.filter((i) => i.name === 'Twice').length, 1);
  assert.equal(byName('Blank'), undefined);
  assert.equal(byName('Both').rich, '<p>rich <i>words</i></p>');
  assert.equal(byName('Both').text, undefined);
  assert.equal(byName('Hostile').rich, '<p>safe text</p>');
  assert.equal(byName('Spaced').folder, 'Deep/Folder');
});

test('a damaged or foreign backup changes nothing and says why', async () => {
  const big = 'x'.repeat(2 * 1024 * 1024 + 1);
  const cases = [
    ['foreign format', { format: 'other', version: 1, scripts: [] }, MSG_BACKUP_SHAPE],
    ['later version', { format: 'orlavoce-library', version: 2, scripts: [] }, MSG_BACKUP_SHAPE],
    ['no scripts array', { format: 'orlavoce-library', version: 1 }, MSG_BACKUP_SHAPE],
    ['2,001 scripts', backup(Array.from({ length: 2001 }, () => ({ name: 'a', text: 'b', rich: null }))), MSG_BACKUP_SHAPE],
    ['a number for a name', backup([{ name: 1, text: 'b', rich: null }]), MSG_BACKUP_SCRIPT],
    ['a folder of 1,001 characters', backup([{ name: 'a', text: 'b', rich: null, folder: 'f'.repeat(1001) }]), MSG_BACKUP_SCRIPT],
    ['a pin that is text', backup([{ name: 'a', text: 'b', rich: null, pinned: 'true' }]), MSG_BACKUP_SCRIPT],
    ['text that is an object', backup([{ name: 'a', text: {}, rich: null }]), MSG_BACKUP_SCRIPT],
    ['an array for a script', backup([['a']]), MSG_BACKUP_SCRIPT],
    ['a script over 2 MB', backup([{ name: 'a', text: big, rich: null }]), MSG_BACKUP_SCRIPT_SIZE],
    ['a backup over 20 MB', backup(Array.from({ length: 11 }, () => ({ name: 'a', text: 'é'.repeat(1000000), rich: null }))), MSG_BACKUP_SIZE],
  ];
  for (const [label, raw, message] of cases) {
    assert.throws(() => validateLibraryBackup(raw), { message }, label);
  }
  const s = setup();
  s.lib.addToLibrary({ name: 'Kept', text: 'my words' });
  const before = JSON.stringify(s.lib.library);
  for (const [label, text, message] of [
    ['not JSON', '{"format": "orlavoce-library", ', /JSON/],
    ['foreign JSON', '{"hello": 1}', new RegExp(MSG_BACKUP_SHAPE.replace(/[.,]/g, '\\$&'))],
  ]) {
    await s.transfer.restoreFromFile(fileOf(text));
    assert.match(s.said.at(-1).text, message, label);
    assert.equal(s.said.at(-1).bad, true, label);
  }
  await s.transfer.restoreFromFile({ size: 20 * 1024 * 1024 + 1, text: async () => '' });
  assert.deepEqual(s.said.at(-1), { text: MSG_BACKUP_SIZE, bad: true });
  assert.equal(JSON.stringify(s.lib.library), before);
});

test('a restore the browser cannot store adds nothing and keeps the file usable', () => {
  const s = setup({ quota: 4000 });
  s.lib.addToLibrary({ name: 'Kept', text: 'my words' });
  const raw = backup(Array.from({ length: 10 }, (_, i) => ({ name: `S${i}`, text: 'word '.repeat(100), rich: null })));
  assert.throws(() => s.transfer.importLibraryBackup(raw), { message: MSG_RESTORE_REFUSED });
  assert.deepEqual(s.lib.library.map((i) => i.name), ['Kept']);
  assert.deepEqual(s.storage.raw('kv_library').map((i) => i.name), ['Kept']);
  s.breakStore();
  assert.throws(() => s.transfer.importLibraryBackup(raw), { message: MSG_NO_STORAGE });
});

test('a library beyond the limits is refused when backed up, not written', () => {
  const s = setup();
  s.lib.addToLibrary({ name: 'Big', text: 'word '.repeat(450000) });
  s.transfer.saveBackup();
  assert.equal(s.downloads.length, 0);
  assert.deepEqual(s.said.at(-1), {
    text: `${MSG_BACKUP_SCRIPT_SIZE} No backup was downloaded. Open individual scripts in the editor to download copies. Your library is unchanged.`,
    bad: true,
  });
});

test('a restore cancelled by a partition switch says nothing and adds nothing', async () => {
  const s = setup();
  let release;
  const file = { size: 10, text: () => new Promise((r) => { release = r; }) };
  const done = s.transfer.restoreFromFile(file);
  s.ops.cancelLibraryImport();
  release(backupText(backup([{ name: 'Late', text: 'late words', rich: null }])));
  await done;
  assert.equal(s.lib.library.length, 0);
  assert.equal(s.said.length, 0);
});

test('exports: one script as text, many as a ZIP in folders', async () => {
  const s = setup();
  const a = s.lib.addToLibrary({ name: 'Q3: plan', rich: '<p>One</p><p>Two</p>', folder: 'Work/Board' });
  const b = s.lib.addToLibrary({ name: 'q3: PLAN', text: 'Other', folder: 'Work/Board' });
  s.transfer.exportScript(a);
  assert.equal(s.downloads[0].name, 'Q3 plan.txt');
  assert.equal(s.downloads[0].ms, 5000);
  assert.equal(await s.downloads[0].blob.text(), 'One\nTwo');
  s.transfer.exportScripts([a, b]);
  assert.equal(s.downloads[1].name, 'orlavoce-scripts.zip');
  assert.equal(s.downloads[1].ms, 60000);
  assert.deepEqual(s.said.at(-1), { text: 'Exported 2 scripts as orlavoce-scripts.zip.', bad: false });
  const bytes = Buffer.from(await s.downloads[1].blob.arrayBuffer());
  assert.ok(bytes.includes(Buffer.from('Work/Board/Q3 plan.txt')));
  assert.ok(bytes.includes(Buffer.from('Work/Board/q3 PLAN (2).txt')));
  s.transfer.exportScripts([]);
  assert.equal(s.downloads.length, 2);
  s.transfer.exportScripts([a]);
  assert.deepEqual(s.said.at(-1), { text: 'Exported 1 script as orlavoce-scripts.zip.', bad: false });
});

// In the desktop program a file goes through the native save dialog: what it answers is told in
// words naming the file; a cancel saves nothing; only a failed native save falls back to a download.
test('exports and backups through the native save dialog say where the file went, or that nothing was saved', async () => {
  const rows = [
    { answer: (name) => ({ saved: `/home/ada/Documents/${name}` }), downloads: 0,
      said: ['Script saved as /home/ada/Documents/Q3 plan.txt.', 'Exported 2 scripts as /home/ada/Documents/orlavoce-scripts.zip.',
        'Library backed up to /home/ada/Documents/orlavoce-library.json.'] },
    { answer: () => ({ cancelled: true }), downloads: 0, said: [MSG_EXPORT_CANCELLED, MSG_EXPORT_CANCELLED, MSG_BACKUP_CANCELLED] },
    { answer: () => false, downloads: 3, said: ['Exported 2 scripts as orlavoce-scripts.zip.', 'Backup download started.'] },
  ];
  for (const row of rows) {
    const asked = [];
    const s = setup({ nativeSave: async (blob, name) => { asked.push([name, blob.type]); return row.answer(name); } });
    const a = s.lib.addToLibrary({ name: 'Q3 plan', text: 'One Two' });
    const b = s.lib.addToLibrary({ name: 'Other', text: 'Three' });
    await s.transfer.exportScript(a);
    await s.transfer.exportScripts([a, b]);
    await s.transfer.saveBackup();
    assert.deepEqual(asked, [['Q3 plan.txt', 'text/plain;charset=utf-8'], ['orlavoce-scripts.zip', 'application/zip'], ['orlavoce-library.json', 'application/json']]);
    assert.deepEqual(s.said.map((m) => m.text), row.said);
    assert.ok(s.said.every((m) => !m.bad));
    assert.equal(s.downloads.length, row.downloads);
  }
});
