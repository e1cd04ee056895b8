// Documents into the library and scripts out of it, as a user does it in the workspace:
// Upload, Upload folder, a drop onto a folder, Export, Back up and Restore.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { signedOutApi, startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { workspace as sharedWorkspace } from './lib/workspace.mjs';
import { docxFile, pdfFile, zipArchive, docxEntries } from '../page/import/document-fixtures.js';
import { tempFolder } from '../lib/temp-folders.mjs';

const SHOTS = process.env.OV_SCREENSHOTS || tempFolder('ov-import-shots-');
let browser;
let server;
before(async () => {
  ({ browser, server } = await startBrowserAndServer({ api: signedOutApi }));
  fs.mkdirSync(SHOTS, { recursive: true });
});
after(() => stopBrowserAndServer(browser, server));

const workspace = () => sharedWorkspace(browser, server, { signedOut: true });

const payload = (name, data, mimeType = 'application/octet-stream') => ({ name, mimeType, buffer: Buffer.from(data) });
const DOCX = docxFile([{ heading: 'Welcome' }, 'Good evening, everyone.', { text: 'Thank you for coming.', bold: true }]);
const PDF = pdfFile([[{ y: 700, text: 'Quarterly results' }, { y: 688, text: 'were strong.' }, { y: 664, text: 'Next steps follow.' }, { y: 40, text: '1' }], [{ y: 700, text: 'Second page.' }]]);
const RTF = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fswiss Helvetica;}\\f0 It\\'92s a \\b bold\\b0  start.\\par Next line.}";
const HTML = '<html><body><nav>Home | About</nav><h1>Page title</h1><p onclick="x()">Body <img src=x onerror="window.__pwned=1">text.</p><script>window.__pwned=1</script><footer>© footer</footer></body></html>';
const scripts = (page) => page.evaluate(() => window.__KV_TEST__.lib.library.map((i) => ({
  name: i.name, text: i.text ?? null, rich: i.rich ?? null, folder: i.folder, pinned: i.pinned,
})));
const note = (page) => page.$eval('#note', (n) => ({ text: n.innerText, bad: n.classList.contains('bad'), html: n.innerHTML }));
const waitNote = (page, re) => page.waitForFunction((src) => new RegExp(src).test(document.getElementById('note').textContent), re.source);

test('Upload turns Word, PDF, RTF, HTML, text and Markdown files into scripts', async () => {
  const { page, context, errors } = await workspace();
  const chooser = page.waitForEvent('filechooser');
  await page.click('#uploadBtn');
  await (await chooser).setFiles([
    payload('Welcome.docx', DOCX), payload('Results.pdf', PDF, 'application/pdf'), payload('Letter.rtf', RTF),
    payload('Page.html', HTML, 'text/html'), payload('Plain.txt', 'Just some words.'), payload('Notes.md', '# Notes\n\n- one\n- two'),
  ]);
  await waitNote(page, /^Added 6 scripts\./);
  await page.screenshot({ path: path.join(SHOTS, 'import-result.png') });
  const got = Object.fromEntries((await scripts(page)).map((s) => [s.name, s]));
  assert.equal(got.Welcome.rich, '<h1>Welcome</h1><p>Good evening, everyone.</p><p><strong>Thank you for coming.</strong></p>');
  assert.equal(got.Results.text, 'Quarterly results were strong.\n\nNext steps follow.\n\nSecond page.');
  assert.equal(got.Letter.text, 'It’s a bold start.\nNext line.');
  assert.equal(got.Page.rich, '<h1>Page title</h1><p>Body text.</p>');
  assert.equal(got.Plain.text, 'Just some words.');
  assert.equal(got.Notes.text, '# Notes\n\n- one\n- two');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.textContent('#selectedScriptLabel'), 'Welcome', 'the first added is chosen');
  assert.equal(await page.inputValue('#fileInput'), '', 'the picker is reset');
  assert.deepEqual(errors, []);
  await context.close();
});

test('oversized and malformed files say why, each on its own line, and the rest import', async () => {
  const { page, context } = await workspace();
  // Written to disk and chosen by path: the browser reads local files itself, where 26 MB sent
  // through its protocol outlast an action's deadline on a busy machine. A name on disk holds no
  // slash, so the markup in one is an opening tag alone.
  const dir = tempFolder('ov-import-bad-');
  const files = [
    payload('Huge.txt', Buffer.alloc(26 * 1024 * 1024, 0x61)),
    payload('Broken.docx', Buffer.concat([Buffer.from('PK'), Buffer.alloc(200)])),
    payload('NoBody.docx', zipArchive(docxEntries(['x']).slice(0, 2))),
    payload('Legacy.docx', Buffer.from([0xD0, 0xCF, 0x11, 0xE0, 0, 0])),
    payload('Garbage.pdf', '%PDF-1.4 this is not really a PDF'),
    payload('Bad <b>name.rtf', '{\\rtf1 \\nonsense x}'),
    payload('Fine.txt', 'These words import.'),
  ].map(({ name, buffer }) => {
    const at = path.join(dir, name);
    fs.writeFileSync(at, buffer);
    return at;
  });
  await page.setInputFiles('#fileInput', files);
  await waitNote(page, /Could not add:/);
  await page.screenshot({ path: path.join(SHOTS, 'import-errors.png') });
  const shown = await note(page);
  const lines = shown.text.split('\n');
  assert.equal(lines[0].trim(), 'Added 1 script.');
  assert.equal(lines[1], 'Could not add:');
  assert.match(lines[2], /^Huge\.txt — that file is 26 MB — scripts are text/);
  assert.equal(lines[3], 'Broken.docx — Import limit: Word archive directory is missing. Split the document or copy its text into a new script.');
  assert.equal(lines[4], 'NoBody.docx — Import limit: not a supported Word document. Split the document or copy its text into a new script.');
  assert.match(lines[5], /^Legacy\.docx — this is an old-format \.doc/);
  assert.match(lines[6], /^Garbage\.pdf — ./);
  assert.equal(lines[7], 'Bad <b>name.rtf — RTF import: unsupported control \\nonsense. Export as .txt or .docx and try again.');
  assert.equal(shown.bad, false);
  assert.doesNotMatch(shown.html, /<b>/, 'file names never become markup');
  assert.deepEqual((await scripts(page)).map((s) => s.name), ['Fine']);
  await context.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('Upload folder keeps the folders; a drop of files onto a folder imports into it', async () => {
  const { page, context, errors } = await workspace();
  const dir = tempFolder('ov-folder-');
  const root = path.join(dir, 'Talks');
  fs.mkdirSync(path.join(root, '2026'), { recursive: true });
  fs.mkdirSync(path.join(root, '.git'));
  fs.writeFileSync(path.join(root, 'Opening.txt'), 'Opening words.');
  fs.writeFileSync(path.join(root, '2026', 'Keynote.docx'), DOCX);
  fs.writeFileSync(path.join(root, 'photo.png'), 'png');
  fs.writeFileSync(path.join(root, '.DS_Store'), 'x');
  fs.writeFileSync(path.join(root, '.git', 'HEAD.txt'), 'ref');
  assert.equal(await page.isVisible('#uploadFolderBtn'), true);
  // The Word converter is held back so the progress of the folder import can be seen.
  let release;
  const held = new Promise((r) => { release = r; });
  await context.route('**/mammoth.browser.min.js', async (route) => { await held; await route.continue(); });
  await page.setInputFiles('#folderInput', root);
  await waitNote(page, /^Importing [12] of 2: Keynote\.docx…$/);
  await page.screenshot({ path: path.join(SHOTS, 'import-progress.png') });
  release();
  await waitNote(page, /^Imported/);
  assert.equal((await note(page)).text.trim(), 'Imported 2 scripts into 2 folders; skipped 1 file.');
  const got = (await scripts(page)).map((s) => [s.name, s.folder]).sort();
  assert.deepEqual(got, [['Keynote', 'Talks/2026'], ['Opening', 'Talks']]);

  // A drop of files from the computer onto the "Talks" folder in the tree.
  const target = page.locator('#folderTree button', { hasText: /^2026/ }).first();
  const dt = await page.evaluateHandle(() => {
    const d = new DataTransfer();
    d.items.add(new File(['Dropped words here.'], 'Dropped.md', { type: 'text/markdown' }));
    return d;
  });
  const row = target.locator('xpath=ancestor::li[1]');
  await row.dispatchEvent('dragenter', { dataTransfer: dt });
  await row.dispatchEvent('dragover', { dataTransfer: dt });
  assert.equal(await row.evaluate((n) => n.classList.contains('drop-over')), true);
  assert.equal(await page.$eval('#libraryView', (v) => v.classList.contains('file-drop')), true, 'the library is outlined');
  await page.screenshot({ path: path.join(SHOTS, 'drop-outline.png') });
  await row.dispatchEvent('drop', { dataTransfer: dt });
  await waitNote(page, /^Added 1 script\./);
  assert.deepEqual((await scripts(page)).find((s) => s.name === 'Dropped').folder, 'Talks/2026');
  assert.equal(await page.$eval('#libraryView', (v) => v.classList.contains('file-drop')), false);
  assert.deepEqual(errors, []);
  fs.rmSync(dir, { recursive: true });
  await context.close();
});

test('export one script as text and several as a ZIP laid out in folders', async () => {
  const { page, context } = await workspace();
  await page.evaluate(() => {
    const { lib } = window.__KV_TEST__;
    lib.addToLibrary({ name: 'Q3: plan', rich: '<h1>Plan</h1><p>Grow.</p>', folder: 'Work/Board' });
    lib.addToLibrary({ name: 'q3: PLAN', text: 'Other words', folder: 'Work/Board' });
    lib.addToLibrary({ name: 'Loose', text: 'Loose words' });
  });
  const row = page.locator('#scriptList > li.script-row', { has: page.locator('.row-name', { hasText: 'Loose' }) });
  await row.locator('summary').click();
  const one = page.waitForEvent('download');
  await row.getByRole('menuitem', { name: 'Export script' }).click();
  const d1 = await one;
  assert.equal(d1.suggestedFilename(), 'Loose.txt');
  assert.equal(fs.readFileSync(await d1.path(), 'utf8'), 'Loose words');

  await page.click('#selectModeBtn');
  await page.click('#selectAllBtn');
  const many = page.waitForEvent('download');
  await page.click('#exportSelBtn');
  const d2 = await many;
  assert.equal(d2.suggestedFilename(), 'orlavoce-scripts.zip');
  assert.match((await note(page)).text, /^Exported 3 scripts as orlavoce-scripts\.zip\.$/);
  const zip = await d2.path();
  assert.match(execFileSync('unzip', ['-t', zip], { encoding: 'utf8' }), /No errors detected/);
  const names = execFileSync('python3', ['-c', 'import sys, zipfile; print("\\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))', zip], { encoding: 'utf8' });
  assert.deepEqual(names.trim().split('\n').sort(), ['Loose.txt', 'Work/Board/Q3 plan.txt', 'Work/Board/q3 PLAN (2).txt'].sort());
  await context.close();
});

test('a backup restores the same library on a fresh profile, and a foreign file changes nothing', async () => {
  const a = await workspace();
  await a.page.evaluate(() => {
    const { lib } = window.__KV_TEST__;
    lib.addToLibrary({ name: 'Opening', text: 'Good evening everyone', folder: 'Talks/2026' });
    lib.addToLibrary({ name: 'Styled', rich: '<h2>Title</h2><p>Some <em>words</em></p>' });
    lib.libSetMeta([lib.library[0]], () => ({ pinned: true }));
  });
  const saved = a.page.waitForEvent('download');
  await a.page.click('#backupLibraryBtn');
  const backup = await saved;
  assert.equal(backup.suggestedFilename(), 'orlavoce-library.json');
  assert.equal((await note(a.page)).text, 'Backup download started.');
  const file = path.join(tempFolder('ov-backup-'), 'orlavoce-library.json');
  await backup.saveAs(file);
  const before = await scripts(a.page);
  await a.context.close();

  const b = await workspace();
  const chooser = b.page.waitForEvent('filechooser');
  await b.page.click('#restoreLibraryBtn');
  const picker = await chooser;
  await b.page.screenshot({ path: path.join(SHOTS, 'restore-prompt.png') });
  await picker.setFiles(file);
  await waitNote(b.page, /scripts restored/);
  assert.equal((await note(b.page)).text, '2 scripts restored. Existing scripts were kept.');
  await b.page.screenshot({ path: path.join(SHOTS, 'restore-result.png') });
  const sorted = (l) => [...l].sort((x, y) => x.name.localeCompare(y.name));
  assert.deepEqual(sorted(await scripts(b.page)), sorted(before));

  await b.page.setInputFiles('#libraryBackupFile', payload('other.json', '{"format":"something-else","version":1,"scripts":[]}', 'application/json'));
  await waitNote(b.page, /Choose a Orlavoce/);
  assert.deepEqual(await note(b.page), { text: 'Choose a Orlavoce library backup with up to 2,000 scripts.', bad: true, html: 'Choose a Orlavoce library backup with up to 2,000 scripts.' });
  await b.page.setInputFiles('#libraryBackupFile', payload('cut.json', fs.readFileSync(file).subarray(0, 60), 'application/json'));
  await b.page.waitForFunction(() => !/Choose a/.test(document.getElementById('note').textContent));
  assert.equal((await note(b.page)).bad, true);
  assert.deepEqual(sorted(await scripts(b.page)), sorted(before));
  await b.context.close();
});

test('the session teardown cancels a running import: nothing more is added and no summary is written', async () => {
  const { page, context, errors } = await workspace();
  let release;
  const held = new Promise((r) => { release = r; });
  await context.route('**/mammoth.browser.min.js', async (route) => { await held; await route.continue(); });
  await page.setInputFiles('#fileInput', [payload('First.txt', 'first words'), payload('Held.docx', DOCX), payload('Last.txt', 'last words')]);
  await waitNote(page, /^Importing 2 of 3: Held\.docx…$/);
  await page.evaluate(async () => (await import('/js/shell/sign-out.js')).signOutSteps.teardown(30000));
  release();
  // A new import can begin at once: the cancelled one has let go.
  await page.setInputFiles('#fileInput', [payload('After.txt', 'after words')]);
  await waitNote(page, /^Added 1 script\./);
  assert.deepEqual((await scripts(page)).map((s) => s.name).sort(), ['After', 'First']);
  assert.deepEqual(errors, []);
  await context.close();
});
