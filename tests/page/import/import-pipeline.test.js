import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createImportPipeline, MSG_TEXT_TOO_LARGE, MSG_TOO_MUCH_FORMATTING } from '../../../app/js/import/import-pipeline.js';
import { createImportOperations, DOCUMENT_IMPORT_DEADLINE_MS, MSG_IMPORT_RUNNING, MSG_READ_TOO_LONG } from '../../../app/js/import/import-operation.js';
import { planFolderUpload, collectEntries } from '../../../app/js/import/folder-upload.js';
import { rtfToText } from '../../../app/js/import/rtf-reader.js';
import { manualTimers } from '../library/helpers.js';

const file = (name, content = 'some words here', size) => {
  const bytes = typeof content === 'string' ? new TextEncoder().encode(content) : content;
  return {
    name, size: size ?? bytes.length,
    text: async () => new TextDecoder().decode(bytes),
    arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength),
  };
};

function setup({ parse, account = () => null } = {}) {
  const timers = manualTimers();
  const ops = createImportOperations({ shownPartition: account, ...timers });
  const added = [];
  const shown = [];
  const said = [];
  const pipeline = createImportPipeline({
    ops,
    parseDocument: parse || (async (type) => (type === 'pdf' ? 'pdf words' : '<p>docx words</p>')),
    addToLibrary: (entry, select) => {
      const item = { ...entry, id: added.length + 1, select };
      added.push(item);
      return item;
    },
    sanitizeRich: (h) => h,
    htmlFileToRich: (h) => h.replace(/<nav>.*?<\/nav>/g, ''),
    rtfToText,
    wordCount: (e) => String(e.text ?? e.rich ?? '').replace(/<[^>]*>/g, ' ').split(/\s+/).filter(Boolean).length,
    show: (s) => shown.push(s),
    say: (text, bad) => said.push({ text, bad: !!bad }),
  });
  return { ops, pipeline, added, shown, said, timers };
}

const PK = (rest = [1, 2]) => new Uint8Array([0x50, 0x4B, ...rest]);

test('each kind of file becomes a script, and each failure is listed under its name', async () => {
  const s = setup();
  await s.pipeline.loadFiles([
    file('Talk.TXT', 'hello there'),
    file('Notes.md', '# Title\n\nbody'),
    file('Page.html', '<nav>menu</nav><p>page words</p>'),
    file('Letter.rtf', "{\\rtf1\\ansi It\\'92s here}"),
    file('Word.docx', PK()),
    file('Paper.pdf', new Uint8Array([37, 80])),
    file('huge.txt', 'x', 30 * 1024 * 1024),
    file('old.docx', new Uint8Array([0xD0, 0xCF, 0x11, 0xE0])),
    file('fake.docx', '{\\rtf1 not a zip}'),
    file('empty.txt', '   '),
    file('Mac.pages', 'x'),
    file('image.png', 'x'),
    file('bad.rtf', '{\\rtf1 \\weird x}'),
    file('tags.html', '<b>'.repeat(50001)),
  ], { folder: 'Inbox' });
  assert.deepEqual(s.added.map((a) => [a.name, a.text ?? a.rich, a.folder]), [
    ['Talk', 'hello there', 'Inbox'],
    ['Notes', '# Title\n\nbody', 'Inbox'],
    ['Page', '<p>page words</p>', 'Inbox'],
    ['Letter', 'It’s here', 'Inbox'],
    ['Word', '<p>docx words</p>', 'Inbox'],
    ['Paper', 'pdf words', 'Inbox'],
  ]);
  assert.deepEqual(s.added.map((a) => a.select), [true, false, false, false, false, false], 'the first added is selected');
  assert.deepEqual(s.shown, [{
    lines: [
      'Added 6 scripts. ',
      'Could not add:',
      'huge.txt — that file is 30 MB — scripts are text, so anything over 25 MB is probably not one. Copy the text and use “New Script” instead.',
      'old.docx — this is an old-format .doc, not a .docx. In Word: File → Save As → Word Document (.docx). Or just copy the text and use “New Script”.',
      'fake.docx — this isn’t a real Word .docx inside (it looks like a Pages or exported file). In Pages: File → Export To → Word. Or copy the text and use “New Script” to paste it.',
      'empty.txt — file is empty',
      'Mac.pages — Apple Pages / old .doc can’t be read directly — in that app choose Export/Save As → PDF or Word (.docx), then upload that',
      'image.png — unsupported type — use .docx, .pdf, .rtf, .html or .txt',
      'bad.rtf — RTF import: unsupported control \\weird. Export as .txt or .docx and try again.',
      `tags.html — ${MSG_TOO_MUCH_FORMATTING}`,
    ],
    bad: false,
  }]);
});

test('worker failures read as their messages, or the kind’s own words when they have none', async () => {
  const cases = [
    ['a.docx', PK(), '', 'the file is a valid .docx but couldn’t be parsed — open it in Word, re-save as .docx, or use “New Script” to paste the text'],
    ['a.pdf', new Uint8Array([1]), '', 'PDF could not be read'],
    ['a.pdf', new Uint8Array([1]), 'Import limit: PDF has more than 250 pages. Split the document or copy its text into a new script.', null],
    ['scan.pdf', new Uint8Array([1]), { value: '  \n ' }, 'this PDF has no extractable text (it may be scanned images — OCR needed)'],
    ['blank.docx', PK(), { value: '<p> </p>' }, 'no readable text found inside'],
  ];
  for (const [name, bytes, outcome, message] of cases) {
    const s = setup({ parse: async () => { if (typeof outcome === 'string') throw new Error(outcome); return outcome.value; } });
    await s.pipeline.loadFiles([file(name, bytes)]);
    assert.deepEqual(s.shown[0], { lines: ['', 'Could not add:', `${name} — ${message ?? outcome}`], bad: true }, name);
  }
});

test('text imports are bounded in characters, bytes and formatting', async () => {
  const s = setup();
  await s.pipeline.loadFiles([file('big.txt', 'é'.repeat(1024 * 1024 + 1)), file('ok.txt', 'fine words')]);
  assert.deepEqual(s.shown[0].lines, ['Added 1 script. ', 'Could not add:', `big.txt — ${MSG_TEXT_TOO_LARGE}`]);
});

test('one import at a time; a switch of partition stops it silently', async () => {
  let account = 'acct_a';
  let release;
  const s = setup({ account: () => account, parse: () => new Promise((r) => { release = r; }) });
  const first = s.pipeline.loadFiles([file('a.docx', PK()), file('b.txt', 'later words')]);
  await s.pipeline.loadFiles([file('c.txt')]);
  assert.deepEqual(s.said.at(-1), { text: MSG_IMPORT_RUNNING, bad: false });
  await new Promise((r) => setImmediate(r));
  account = 'acct_b';
  release('<p>for the other account</p>');
  await first;
  assert.deepEqual(s.added, []);
  assert.deepEqual(s.shown, []);
  assert.equal(s.ops.current, null, 'finished');
});

test('a read that takes too long fails on its own after 15 s; a cancel rejects at once', async () => {
  const s = setup();
  const op = s.ops.beginLibraryImport();
  const stuck = { name: 'x.txt', size: 1, text: () => new Promise(() => {}) };
  const slow = s.ops.readLibraryImport(stuck, 'text', op);
  s.timers.advance(DOCUMENT_IMPORT_DEADLINE_MS - 1);
  let settled = false;
  slow.catch(() => { settled = true; });
  await new Promise((r) => setImmediate(r));
  assert.equal(settled, false);
  s.timers.advance(1);
  await assert.rejects(slow, { message: MSG_READ_TOO_LONG });
  const cancelled = s.ops.readLibraryImport(stuck, 'text', op);
  s.ops.cancelLibraryImport();
  await assert.rejects(cancelled, { name: 'AbortError', message: 'Import cancelled.' });
  assert.equal(s.timers.pending(), 0);
});

test('folder uploads: hidden paths ignored, unsupported counted, 200 taken, folders kept', () => {
  const f = (name, dir) => ({ file: { name }, dir });
  const items = [
    f('.DS_Store', 'Talks'), f('notes.txt', 'Talks/.git'), f('a.docx', 'Talks'), f('b.txt', 'Talks/2026'),
    f('c.png', 'Talks'), { name: 'locked.txt', dir: 'Talks' },
    ...Array.from({ length: 300 }, (_, i) => f(`${i}.md`, 'Bulk')),
  ];
  const plan = planFolderUpload(items, 'Base', false);
  assert.equal(plan.files.length, 200);
  assert.equal(plan.opts.skipped, 2);
  assert.equal(plan.opts.extra, 'Only the first 200 scripts of a folder upload are imported; upload the rest separately.');
  assert.equal(plan.opts.folderOf.get(plan.files[0]), 'Base/Talks');
  assert.equal(plan.opts.folderOf.get(plan.files[1]), 'Base/Talks/2026');
  assert.deepEqual(planFolderUpload([f('x.png', ''), f('y.gif', '')], '', false), { say: 'No scripts imported; skipped 2 files that aren’t .docx, .pdf, .rtf, .html, .txt or .md.', bad: false });
  assert.deepEqual(planFolderUpload([f('x.png', '')], '', false).say, 'No scripts imported; skipped 1 file that isn’t .docx, .pdf, .rtf, .html, .txt or .md.');
  assert.deepEqual(planFolderUpload([f('.hidden.txt', '')], '', false), { say: 'No scripts imported: the folder has no files.', bad: true });
  assert.equal(planFolderUpload([f('a.txt', '')], '', true).opts.extra.startsWith('Only the first 200'), true);
});

test('a folder upload’s summary counts scripts, folders and skipped files', async () => {
  const s = setup();
  const a = file('a.txt', 'one');
  const b = file('b.txt', 'two');
  const c = file('c.txt', 'three');
  await s.pipeline.loadFiles([a, b, c], { folderOf: new Map([[a, 'X'], [b, 'X/Y'], [c, '']]), skipped: 2, extra: '' });
  assert.deepEqual(s.shown[0].lines, ['Imported 3 scripts into 2 folders; skipped 2 files. ']);
  assert.deepEqual(s.said.map((m) => m.text), ['Importing 1 of 3: a.txt…', 'Importing 2 of 3: b.txt…', 'Importing 3 of 3: c.txt…']);
});

test('dropped folders are walked depth first, hidden entries skipped, capped at 5,000', async () => {
  const fileEntry = (name) => ({ name, isFile: true, isDirectory: false, file: (ok) => ok({ name }) });
  const dirEntry = (name, children) => ({
    name, isFile: false, isDirectory: true,
    createReader: () => {
      let given = false;
      return { readEntries: (ok) => { ok(given ? [] : children); given = true; } };
    },
  });
  const tree = dirEntry('Talks', [fileEntry('a.txt'), dirEntry('.git', [fileEntry('x.txt')]), dirEntry('2026', [fileEntry('b.md')]), fileEntry('.DS_Store')]);
  const { items, capped } = await collectEntries([tree]);
  assert.deepEqual(items.map((i) => [i.file.name, i.dir]), [['a.txt', 'Talks'], ['b.md', 'Talks/2026']]);
  assert.equal(capped, false);
  const wide = dirEntry('Many', Array.from({ length: 5001 }, (_, i) => fileEntry(`${i}.txt`)));
  const big = await collectEntries([wide]);
  assert.equal(big.capped, true);
  assert.equal(big.items.length, 4999);
});
