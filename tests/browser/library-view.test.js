// The library view in the workspace page: what a user sees and does with the list,
// folders, selection, drag and drop, pins, delete and undo, and the launch button.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { signedOutApi, startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { openWorkspace } from './reader/helpers.mjs';
import { workspace as sharedWorkspace } from './lib/workspace.mjs';

let browser;
let server;
before(async () => ({ browser, server } = await startBrowserAndServer({ api: signedOutApi })));
after(() => stopBrowserAndServer(browser, server));

const SCRIPTS = [
  { name: 'Welcome talk', text: 'word '.repeat(300), folder: 'Talks/2026' },
  { name: 'Quarterly update', text: 'word '.repeat(1200), folder: 'Talks' },
  { name: 'Podcast intro', text: 'word '.repeat(90), folder: 'Podcasts' },
  { name: 'Loose notes', text: 'hello there' },
];

// The workspace as a signed-out user sees it (the app bar's answer is stood in for).
const workspace = ({ scripts = SCRIPTS, init } = {}) => sharedWorkspace(browser, server, { init, signedOut: true, scripts });

const rows = (page) => page.$$eval('#scriptList > li.script-row', (lis) => lis.map((li) => [
  li.querySelector('.row-name').textContent, li.querySelector('.row-meta').textContent,
]));
const names = async (page) => (await rows(page)).map(([n]) => n);
const text = (page, sel) => page.textContent(sel);
const row = (page, name) => page.locator('#scriptList > li.script-row', { has: page.locator('.row-name', { hasText: name }) });
async function rowAction(page, name, action) {
  await row(page, name).locator('summary').click();
  await row(page, name).getByRole('menuitem', { name: action }).click();
}

test('an empty library says what to do, but not while the sign-in is pending', async () => {
  const { page, context, errors } = await workspace({ scripts: [] });
  assert.equal(await page.isVisible('#emptyLib'), true);
  assert.match(await text(page, '#emptyLib'), /No scripts yet\. Choose New script/);
  assert.equal(await text(page, '#libraryCount'), '0 scripts');
  assert.equal(await page.isVisible('#selectModeBtn'), false);
  assert.equal(await page.isVisible('#libFilter'), false);
  assert.equal(await page.isDisabled('#startBtn'), true);
  assert.equal(await text(page, '#selectedScriptLabel'), 'Choose a script');
  // Recordings is there from the start, also with no scripts.
  const recordings = await page.$eval('#videosBtn', (el) => ({ disabled: el.disabled, title: el.title }));
  assert.deepEqual(recordings, { disabled: false, title: '' });
  await context.close();

  // The app bar's signed-in check is still in flight: it never answers here.
  const pending = await openWorkspace(browser, server, {
    init: "localStorage.setItem('ov_lib_active', JSON.stringify('acct_alice_01'));" +
      "const own = window.fetch; window.fetch = (u, i) => (String(u) === '/api/auth/me' ? new Promise(() => {}) : own(u, i));",
  });
  assert.equal(await pending.page.evaluate(() => window.__KV_TEST__.lib.libAuth), 'pending');
  assert.equal(await pending.page.isVisible('#emptyLib'), false);
  assert.equal(await text(pending.page, '#libraryState'), 'Loading your scripts…');
  assert.equal(await text(pending.page, '#libraryCount'), 'Loading scripts…');
  await pending.context.close();
  assert.deepEqual(errors, []);
});

test('rows, meta lines, folders, crumbs, search and sort', async () => {
  const { page, context, errors } = await workspace();
  assert.deepEqual(await rows(page), [
    ['Loose notes', 'No folder · 2 words · about 1 min'],
    ['Podcast intro', 'Podcasts · 90 words · about 1 min'],
    ['Quarterly update', 'Talks · 1200 words · about 9 min'],
    ['Welcome talk', 'Talks / 2026 · 300 words · about 3 min'],
  ]);
  assert.equal(await text(page, '#libraryCount'), '4 scripts');
  assert.deepEqual(await page.$$eval('#folderTree .tree-open', (bs) => bs.map((b) => b.textContent)),
    ['All scripts4', 'No folder1', 'Podcasts1', 'Talks2', '20261']);

  await page.click('#folderTree .tree-open:has-text("Talks")');
  assert.deepEqual(await page.$$eval('#folderCrumbs > *', (els) => els.map((e) => e.textContent)), ['All scripts', '/', 'Talks']);
  assert.deepEqual(await page.$$eval('#scriptList > li.folder-row', (lis) => lis.map((li) => li.textContent)), ['▸ 20261 script']);
  assert.deepEqual(await rows(page), [['Quarterly update', '1200 words · about 9 min']]);
  await page.click('#scriptList .folder-row-open');
  assert.equal(await text(page, '#folderCrumbs .current'), '2026');
  assert.deepEqual(await names(page), ['Welcome talk']);

  await page.fill('#libFilter', 'talk');
  assert.deepEqual(await names(page), ['Quarterly update', 'Welcome talk'], 'a search looks in every folder');
  await page.fill('#libFilter', '  zebra ');
  assert.equal(await text(page, '#noMatch'), 'No scripts match “zebra”');
  await page.fill('#libFilter', '');

  await page.click('#folderCrumbs button:has-text("All scripts")');
  await page.selectOption('#libSort', 'length');
  assert.deepEqual(await names(page), ['Loose notes', 'Podcast intro', 'Welcome talk', 'Quarterly update']);
  assert.equal(await page.evaluate(() => localStorage.getItem('ov_library_sort')), '"length"');
  await page.selectOption('#libSort', 'name');
  assert.deepEqual(await names(page), ['Loose notes', 'Podcast intro', 'Quarterly update', 'Welcome talk']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('pins sort first and say so', async () => {
  const { page, context } = await workspace();
  await rowAction(page, 'Welcome talk', 'Pin to top');
  assert.deepEqual((await rows(page))[0], ['Welcome talk', 'Pinned · Talks / 2026 · 300 words · about 3 min']);
  await page.selectOption('#libSort', 'length');
  assert.equal((await names(page))[0], 'Welcome talk');
  await rowAction(page, 'Welcome talk', 'Unpin');
  assert.equal((await names(page))[0], 'Loose notes');
  await context.close();
});

test('selection mode with shift-ranges, select all and Escape', async () => {
  const { page, context } = await workspace();
  await page.click('#selectModeBtn');
  assert.equal(await text(page, '#selectCount'), '0 selected');
  assert.equal(await page.isDisabled('#deleteSelBtn'), true);
  assert.equal(await page.isDisabled('#exportSelBtn'), true);
  const checks = page.locator('#scriptList .row-check');
  await checks.nth(0).click();
  await checks.nth(2).click({ modifiers: ['Shift'] });
  const picked = () => page.$$eval('#scriptList .row-check', (cs) => cs.map((c) => c.checked));
  assert.deepEqual(await picked(), [true, true, true, false]);
  assert.equal(await text(page, '#selectCount'), '3 selected');
  // From the anchor (the third row) back to the second: both take the new state, off.
  await row(page, 'Podcast intro').locator('.row-name').click({ modifiers: ['Shift'] });
  assert.deepEqual(await picked(), [true, false, false, false]);
  await page.click('#selectAllBtn');
  assert.deepEqual(await picked(), [true, true, true, true]);
  assert.equal(await text(page, '#selectAllBtn'), 'Clear selection');
  await page.click('#selectAllBtn');
  assert.deepEqual(await picked(), [false, false, false, false]);
  await checks.nth(1).click();
  await page.click('#moveSelBtn');
  assert.equal(await text(page, '#folderDialogTitle'), 'Move “Podcast intro”');
  await page.selectOption('#folderPick', 'Talks');
  await page.fill('#folderName', 'Guests');
  await page.click('#folderDialogOk');
  assert.equal(await page.evaluate(() => window.__KV_TEST__.lib.library.find((i) => i.name === 'Podcast intro').folder), 'Talks/Guests');
  assert.equal(await text(page, '#undoText'), 'Moved “Podcast intro” to “Guests”.');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#selectBar'), false);
  assert.equal(await page.locator('#scriptList .row-check').count(), 0);
  await context.close();
});

test('dragging scripts onto a folder moves them, and undo moves them back', async () => {
  const { page, context } = await workspace();
  await row(page, 'Loose notes').dragTo(page.locator('#folderTree .tree-row', { hasText: 'Podcasts' }));
  const folderOf = (n) => page.evaluate((name) => window.__KV_TEST__.lib.library.find((i) => i.name === name).folder, n);
  assert.equal(await folderOf('Loose notes'), 'Podcasts');
  assert.equal(await text(page, '#undoText'), 'Moved “Loose notes” to “Podcasts”.');
  // Several picked rows travel together.
  await page.click('#selectModeBtn');
  await page.locator('#scriptList .row-check').nth(0).click();
  await page.locator('#scriptList .row-check').nth(1).click({ modifiers: ['Shift'] });
  await row(page, 'Loose notes').dragTo(page.locator('#folderTree .tree-row', { hasText: '2026' }));
  assert.deepEqual([await folderOf('Loose notes'), await folderOf('Podcast intro')], ['Talks/2026', 'Talks/2026']);
  assert.equal(await text(page, '#undoText'), 'Moved 2 scripts to “2026”.');
  await page.click('#undoBtn');
  assert.deepEqual([await folderOf('Loose notes'), await folderOf('Podcast intro')], ['Podcasts', 'Podcasts']);
  assert.equal(await text(page, '#note'), 'Undone.');
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('ov_folders:device'))), ['Podcasts'], 'the kept list as before');
  await context.close();
});

test('delete, undo within ten seconds, and the bar closing on its own', async () => {
  const { page, context } = await workspace();
  await rowAction(page, 'Podcast intro', 'Delete');
  assert.deepEqual(await names(page), ['Loose notes', 'Quarterly update', 'Welcome talk']);
  assert.equal(await page.isVisible('#undoBar'), true);
  assert.equal(await text(page, '#undoText'), 'Deleted “Podcast intro”.');
  await page.clock.runFor(9000);
  await page.click('#undoBtn');
  assert.deepEqual(await names(page), ['Loose notes', 'Podcast intro', 'Quarterly update', 'Welcome talk']);
  assert.equal(await text(page, '#note'), 'Restored “Podcast intro”.');
  assert.equal(await page.isVisible('#undoBar'), false);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Podcast intro');

  // Two deletes: the first is final at the second; Control-Z brings back only the second.
  await rowAction(page, 'Loose notes', 'Delete');
  await rowAction(page, 'Welcome talk', 'Delete');
  await page.locator('#scriptList .row-name').first().focus();
  await page.keyboard.press('Control+z');
  assert.deepEqual(await names(page), ['Podcast intro', 'Quarterly update', 'Welcome talk']);
  await page.keyboard.press('Control+z');
  assert.deepEqual(await names(page), ['Podcast intro', 'Quarterly update', 'Welcome talk'], 'nothing comes back twice');

  await rowAction(page, 'Quarterly update', 'Delete');
  await page.clock.runFor(10_000);
  assert.equal(await page.isVisible('#undoBar'), false);
  await page.reload();
  await page.waitForFunction(() => window.__KV_TEST__ && window.__KV_TEST__.libView);
  await page.evaluate(() => window.__KV_TEST__.lib.libAccount.signedOut());
  assert.deepEqual(await names(page), ['Podcast intro', 'Welcome talk'], 'stored as shown');
  await context.close();
});

test('new folder, the launch button and double-click open the reader', async () => {
  const { page, context } = await workspace();
  await page.click('#newFolderMenuBtn');
  assert.equal(await text(page, '#folderDialogTitle'), 'New folder');
  await page.fill('#folderName', ' .. ');
  await page.click('#folderDialogOk');
  assert.equal(await text(page, '#folderDialogError'), 'A folder cannot be named “.” or “..”.');
  await page.fill('#folderName', ' Drafts /  Spring ');
  await page.keyboard.press('Enter');
  assert.equal(await text(page, '#note'), 'Created folder “Spring”.');
  assert.equal(await text(page, '#folderCrumbs .current'), 'Spring');
  assert.equal(await text(page, '#noMatch'), '“Spring” has no scripts yet. Drag scripts here, or choose Select → Move to…');
  await page.click('#folderCrumbs button:has-text("All scripts")');

  await row(page, 'Loose notes').locator('.row-name').click();
  assert.equal(await text(page, '#selectedScriptLabel'), 'Loose notes');
  await page.click('#startBtn');
  await page.waitForFunction(() => document.getElementById('controlView').classList.contains('active'));
  assert.equal(await text(page, '#scriptName'), 'Loose notes');
  await page.click('#backBtn');
  await page.waitForFunction(() => !document.getElementById('controlView').classList.contains('active'));
  await row(page, 'Podcast intro').locator('.row-name').dblclick();
  await page.waitForFunction(() => document.getElementById('controlView').classList.contains('active'));
  assert.equal(await text(page, '#scriptName'), 'Podcast intro');
  await context.close();
});

test('deleting a folder that holds scripts: move them up, or delete them with it, each undone', async () => {
  const { page, context } = await workspace();
  const folders = () => page.evaluate(() => window.__KV_TEST__.lib.library.map((i) => [i.name, i.folder]).sort());
  const treeMenu = async (name, action) => {
    const r = page.locator('#folderTree .tree-row', { has: page.locator('.tree-name', { hasText: new RegExp(`^${name}$`) }) });
    await r.locator('summary').click();
    await r.getByRole('menuitem', { name: action }).click();
  };
  await treeMenu('Talks', 'Delete folder');
  assert.equal(await text(page, '#folderDialogTitle'), 'Delete folder “Talks”?');
  assert.equal(await text(page, '#folderDialogText'), '“Talks” holds 2 scripts (including its subfolders). Move them to No folder, or delete them with the folder?');
  assert.equal(await text(page, '#folderDialogOk'), 'Move scripts to No folder');
  assert.equal(await text(page, '#folderDialogAlt'), 'Delete folder and its 2 scripts');
  await page.click('#folderDialogOk');
  assert.deepEqual(await folders(), [['Loose notes', ''], ['Podcast intro', 'Podcasts'], ['Quarterly update', ''], ['Welcome talk', '2026']]);
  assert.equal(await text(page, '#undoText'), 'Deleted folder “Talks”; moved 2 scripts to No folder.');
  await page.click('#undoBtn');
  assert.deepEqual(await folders(), [['Loose notes', ''], ['Podcast intro', 'Podcasts'], ['Quarterly update', 'Talks'], ['Welcome talk', 'Talks/2026']]);

  await treeMenu('2026', 'Delete folder');
  assert.equal(await text(page, '#folderDialogText'), '“2026” holds 1 script. Move it to “Talks”, or delete it with the folder?');
  await page.click('#folderDialogAlt');
  assert.equal(await text(page, '#undoText'), 'Deleted folder “2026” and 1 script.');
  assert.deepEqual((await folders()).map(([n]) => n), ['Loose notes', 'Podcast intro', 'Quarterly update']);
  await page.click('#undoBtn');
  assert.equal(await text(page, '#note'), 'Restored “Welcome talk”.');
  assert.deepEqual((await folders()).at(-1), ['Welcome talk', 'Talks/2026']);

  await treeMenu('Podcasts', 'Rename');
  await page.fill('#folderName', 'Shows');
  await page.click('#folderDialogOk');
  assert.equal(await text(page, '#note'), 'Renamed “Podcasts” to “Shows”.');
  assert.deepEqual((await folders())[1], ['Podcast intro', 'Shows']);
  await context.close();
});

test('a row menu near the lower window edge opens upward; one with room below opens downward', async () => {
  const many = Array.from({ length: 14 }, (_, i) => ({ name: `Script ${String(i + 1).padStart(2, '0')}`, text: 'word '.repeat(20 + i) }));
  const { context, page } = await workspace({ scripts: many });
  await page.setViewportSize({ width: 900, height: 560 });
  await page.selectOption('#libSort', 'name');
  const place = async (name) => {
    const summary = row(page, name).locator('summary');
    await summary.scrollIntoViewIfNeeded();
    await summary.click();
    const items = row(page, name).locator('.lib-menu-items');
    await items.waitFor();
    const r = await page.evaluate((n) => {
      const li = [...document.querySelectorAll('#scriptList > li.script-row')].find((x) => x.querySelector('.row-name').textContent === n);
      const s = li.querySelector('summary').getBoundingClientRect();
      const m = li.querySelector('.lib-menu-items').getBoundingClientRect();
      return { sTop: s.top, sBottom: s.bottom, top: m.top, bottom: m.bottom, h: innerHeight };
    }, name);
    await page.keyboard.press('Escape');
    return r;
  };
  // The lowest row with the page scrolled to its end, right above the launch bar.
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  const low = await place('Script 14');
  assert.ok(low.sBottom > low.h - 260, `the row sits low in the window: ${JSON.stringify(low)}`);
  assert.ok(low.bottom <= low.h && low.top >= 0, `inside the window: ${JSON.stringify(low)}`);
  assert.ok(low.bottom <= low.sTop, `above its button: ${JSON.stringify(low)}`);

  await page.setViewportSize({ width: 900, height: 1000 });
  await page.evaluate(() => window.scrollTo(0, 0));
  const high = await place('Script 01');
  assert.ok(high.top >= high.sBottom && high.bottom <= high.h, `below its button: ${JSON.stringify(high)}`);
  await context.close();
});
