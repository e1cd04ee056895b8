// The settings panel in Chromium: controls reach the stored settings and the open
// reader, search, the inspector as column and sheet, the theme editor and its user
// schemes, reading setups through a file, and Preferences from the library.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { signedOutApi, startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { openReader, openWorkspace } from './reader/helpers.mjs';
import { tempFolder } from '../lib/temp-folders.mjs';

const SHOTS = process.env.OV_SCREENSHOTS || tempFolder('ov-settings-shots-');
let browser;
let server;
before(async () => ({ browser, server } = await startBrowserAndServer({ api: signedOutApi })));
after(() => stopBrowserAndServer(browser, server));

const TEXT = 'Good evening (smile) and welcome to the late news from the studio. '.repeat(12);
const stored = (page, key = 'kv_settings') => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);
const reader = (page) => page.evaluate(() => {
  const doc = window.__KV_TEST__.readerDoc;
  const el = doc.getElementById('scriptText');
  const cs = doc.defaultView.getComputedStyle(el);
  return {
    fontSize: cs.fontSize, paddingLeft: parseFloat(cs.paddingLeft), width: doc.documentElement.clientWidth,
    textTransform: cs.textTransform, fontFamily: cs.fontFamily, eyeTop: doc.getElementById('eyeline').getBoundingClientRect().top,
    height: doc.documentElement.clientHeight, bg: doc.defaultView.getComputedStyle(doc.body).backgroundColor,
  };
});
const commit = async (page, id, value) => {
  await page.fill(`#${id}Number`, String(value));
  await page.press(`#${id}Number`, 'Enter');
};

async function openInspector(opts) {
  const opened = await openWorkspace(browser, server, opts);
  await openReader(opened.page, { name: 'News', text: TEXT });
  await opened.page.click('#customizeBtn');
  return opened;
}

test('controls change the stored setting and the reader at once, and survive a restart', async () => {
  const { page, context, errors } = await openInspector();
  await commit(page, 'fsCtl', 80);
  assert.equal((await stored(page)).fs, 80);
  assert.equal((await reader(page)).fontSize, '80px');
  assert.equal(await page.textContent('#fsOut'), '80');
  await commit(page, 'fsCtl', 999);
  assert.deepEqual([await page.inputValue('#fsCtl'), await page.inputValue('#fsCtlNumber')], ['160', '160']);
  await page.click('#fsMinus');
  assert.equal((await stored(page)).fs, 159.5);

  await page.selectOption('#settingsCategory', 'pane-reading');
  // A half-typed number changes nothing until a digit follows.
  await page.focus('#lhCtlNumber');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('1');
  assert.equal((await stored(page)).lh, 1);
  await page.keyboard.type('.');
  assert.equal((await stored(page)).lh, 1);
  await page.keyboard.type('8');
  await page.keyboard.press('Enter');
  assert.equal((await stored(page)).lh, 1.8);
  assert.equal(await page.inputValue('#lhCtlNumber'), '1.8');
  await commit(page, 'mxCtl', 12);
  await commit(page, 'eyeCtl', 50);
  const r = await reader(page);
  assert.ok(Math.abs(r.paddingLeft - r.width * 0.12) < 1, `margin ${r.paddingLeft} of ${r.width}`);
  assert.ok(Math.abs(r.eyeTop - r.height * 0.5) < 1, `eye line at ${r.eyeTop} of ${r.height}`);
  await page.selectOption('#fontSel', 'serif');
  assert.match((await reader(page)).fontFamily, /Georgia/);

  await page.selectOption('#settingsCategory', 'pane-look');
  await page.click('#capsBtn');
  assert.deepEqual(await page.$eval('#capsBtn', (b) => [b.getAttribute('aria-checked'), b.querySelector('.sw-state').textContent]), ['true', 'On']);
  assert.equal((await reader(page)).textTransform, 'uppercase');

  await page.selectOption('#settingsCategory', 'pane-behavior');
  await page.click('#cueSeg button[data-secs="3"]');
  assert.equal(await page.inputValue('#cueDurationNumber'), '3');
  await commit(page, 'cueDuration', 5);
  assert.equal(await page.getAttribute('#cueSeg button[data-secs="5"]', 'aria-pressed'), 'true');
  assert.equal((await stored(page)).cueSecs, 5);

  await page.selectOption('#settingsCategory', 'pane-basics');
  await page.selectOption('#schemeSel', 'pure');
  assert.equal((await reader(page)).bg, 'rgb(0, 0, 0)');

  await page.reload();
  await page.waitForFunction(() => Boolean(window.__KV_TEST__ && window.__KV_TEST__.openReader));
  await openReader(page, { name: 'News', text: TEXT });
  const after = await reader(page);
  assert.deepEqual([after.fontSize, after.bg, after.textTransform], ['159.5px', 'rgb(0, 0, 0)', 'uppercase']);
  assert.equal(await page.inputValue('#schemeSel'), 'pure');
  assert.equal(await page.inputValue('#cueDuration'), '5');
  assert.deepEqual(errors, []);
  await context.close();
});

const shownGroups = (page) => page.$$eval('#settingsSearchList > .set-group', (gs) => gs.map((g) => g.id));

test('search finds, ranks and reveals a setting; Escape clears, then closes', async () => {
  const { page, context } = await openInspector();
  await page.fill('#settingsSearch', 'eye line');
  assert.deepEqual(await shownGroups(page), ['grp-layout']);
  assert.equal(await page.textContent('#settingsResults'), '1 matching group');
  assert.equal(await page.isVisible('#setTabs'), false);
  await page.fill('#settingsSearch', 'speed');
  assert.equal((await shownGroups(page))[0], 'grp-mode');
  await page.fill('#settingsSearch', 'delay');
  assert.ok((await shownGroups(page)).includes('proModeSet'));
  await page.fill('#settingsSearch', 'qqqq');
  assert.deepEqual(await shownGroups(page), []);
  assert.match(await page.textContent('#settingsResults'), /^No settings found\./);

  await page.fill('#settingsSearch', 'eye line');
  await page.click('#grp-layout .jump-btn');
  assert.equal(await page.isVisible('#pane-reading'), true);
  assert.equal(await page.inputValue('#settingsSearch'), '');
  assert.equal(await page.$eval('#pane-reading', (p) => p.contains(document.querySelector('#grp-layout'))), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'lhCtl');
  assert.equal(await stored(page, 'kv_pane'), 'pane-reading');

  await page.fill('#settingsSearch', 'font');
  await page.press('#settingsSearch', 'Escape');
  assert.equal(await page.inputValue('#settingsSearch'), '');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'settingsSearch');
  assert.equal(await page.$eval('#controlView', (v) => v.classList.contains('inspector-open')), true);
  assert.equal(await page.isVisible('#pane-reading'), true, 'every group is back in its pane');
  await page.press('#settingsSearch', 'Escape');
  assert.equal(await page.$eval('#controlView', (v) => v.classList.contains('inspector-open')), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'customizeBtn');
  await context.close();
});

test('a stored pane that no longer exists opens Start here; arrow keys move between tabs', async () => {
  const { page, context } = await openWorkspace(browser, server, { init: "localStorage.setItem('kv_pane', '\"pane-gone\"');" });
  await openReader(page, { name: 'News', text: TEXT });
  await page.click('#customizeBtn');
  assert.equal(await page.isVisible('#pane-basics'), true);
  await page.focus('#setTabs [data-pane="pane-basics"]');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.pane), 'pane-setups');
  assert.equal(await page.isVisible('#pane-setups'), true);
  await page.keyboard.press('Home');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.pane), 'pane-basics');
  await context.close();
});

test('the inspector is a column at 841 px and a modal sheet at 840 px', async () => {
  const { page, context } = await openInspector();
  const form = () => page.evaluate(() => {
    const i = document.getElementById('inspector');
    return {
      role: i.getAttribute('role'), modal: i.getAttribute('aria-modal'), position: getComputedStyle(i).position,
      transportInert: document.getElementById('transport').inert, appbarInert: document.getElementById('appbar').inert,
    };
  });
  await page.setViewportSize({ width: 841, height: 800 });
  assert.deepEqual(await form(), { role: 'complementary', modal: null, position: 'static', transportInert: false, appbarInert: false });
  await page.screenshot({ path: path.join(SHOTS, 'orlavoce-inspector-841.png') });
  await page.focus('#fsCtl');
  await page.setViewportSize({ width: 840, height: 800 });
  await page.waitForFunction(() => document.getElementById('inspector').getAttribute('role') === 'dialog');
  assert.deepEqual(await form(), { role: 'dialog', modal: 'true', position: 'absolute', transportInert: true, appbarInert: true });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'fsCtl', 'a resize does not steal focus');
  await page.screenshot({ path: path.join(SHOTS, 'orlavoce-inspector-840.png') });

  const last = await page.evaluate(() => {
    const items = [...document.querySelectorAll('#inspector button, #inspector input, #inspector select, #inspector a[href]')]
      .filter((el) => !el.disabled && el.getClientRects().length);
    items.at(-1).focus();
    return items[0].id;
  });
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.closest('#inspector') !== null), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), last);

  await page.mouse.click(20, 400);
  assert.equal(await page.$eval('#controlView', (v) => v.classList.contains('inspector-open')), false, 'the backdrop closes it');
  assert.equal((await form()).transportInert, false);
  await context.close();
});

const hex = (page, id) => page.inputValue(`#${id}Hex`);

test('theme editor: hex input, the contrast report, user schemes by name and their deletion', async () => {
  const { page, context, errors } = await openInspector();
  await page.selectOption('#schemeSel', 'pure');
  await page.selectOption('#settingsCategory', 'pane-look');
  assert.equal(await hex(page, 'ccInk'), '#FFFFFF');

  await page.fill('#ccCurHex', 'ffd23f');
  assert.equal((await stored(page)).cc.cur, '#ffd23f');
  assert.equal((await stored(page)).scheme, 'custom');
  assert.equal((await stored(page)).cc.bg, '#000000', 'the other Pure colours stay');
  await page.fill('#ccCurHex', '#ffd2');
  assert.equal(await page.$eval('#ccCurHex', (e) => e.classList.contains('bad')), true);
  assert.equal((await stored(page)).cc.cur, '#ffd23f');
  await page.focus('#ccBgHex');
  assert.equal(await hex(page, 'ccCur'), '#FFD23F');

  await page.fill('#ccInkHex', '#000000');
  const first = await page.$eval('#ccWarn p', (p) => [p.className, p.textContent]);
  assert.deepEqual(first, ['warn', '⚠ Text on background 1.00:1 — below 4.5:1, hard to read at distance']);
  assert.equal((await reader(page)).bg, 'rgb(0, 0, 0)');
  assert.equal((await stored(page)).cc.ink, '#000000', 'a poor pair is reported, never refused');
  await page.screenshot({ path: path.join(SHOTS, 'orlavoce-theme-editor.png') });
  await page.fill('#ccInkHex', '#f0f0f0');

  const saveScheme = async (name) => {
    await page.selectOption('#settingsCategory', 'pane-basics');
    await page.click('#schemeSaveBtn');
    assert.equal(await page.inputValue('#folderName'), 'My scheme');
    await page.fill('#folderName', name);
    await page.click('#folderDialogOk');
  };
  await saveScheme('<b>Night</b>');
  assert.equal(await page.textContent('#note'), 'Saved scheme "<b>Night</b>".');
  await saveScheme('Second');
  await saveScheme('Third');
  const labels = await page.$$eval('#schemeSel option', (os) => os.map((o) => o.textContent));
  assert.deepEqual(labels.slice(5), ['<b>Night</b>', 'Second', 'Third', 'Custom colors']);
  assert.equal(await page.textContent('#schemeOut'), '3 saved schemes');
  const third = await page.inputValue('#schemeSel');

  const options = await page.$$eval('#schemeSel option', (os) => os.map((o) => o.value));
  await page.selectOption('#schemeSel', options[6]);
  assert.equal(await page.isDisabled('#schemeDelBtn'), false);
  await page.click('#schemeDelBtn');
  assert.equal(await page.textContent('#folderDialogTitle'), 'Delete the scheme "Second"? Your other settings are not affected.');
  await page.click('#folderDialogOk');
  assert.equal((await stored(page)).scheme, 'custom');
  assert.equal(await page.isDisabled('#schemeDelBtn'), true);
  await page.selectOption('#schemeSel', third);
  assert.equal(await page.$eval('#schemeSel', (s) => s.selectedOptions[0].textContent), 'Third', 'the third keeps its name after the second is gone');
  assert.equal((await stored(page, 'kv_schemes')).length, 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test('schemes saved by position are converted once and the setting keeps naming the same one', async () => {
  const schemes = [
    { name: 'A', cc: { ink: '#111111', cur: '#222222', bg: '#333333', dim: '#444444', line: '#555555' } },
    { name: 'B', cc: { ink: '#eeeeee', cur: '#dd0000', bg: '#102030', dim: '#777777', line: '#00ff00' } },
  ];
  const { page, context } = await openWorkspace(browser, server, {
    settings: { scheme: 'user:1' },
    init: `if (!localStorage.getItem('kv_schemes')) localStorage.setItem('kv_schemes', ${JSON.stringify(JSON.stringify(schemes))});`,
  });
  await openReader(page, { name: 'News', text: TEXT });
  const saved = await stored(page, 'kv_schemes');
  assert.deepEqual(saved.map((s) => s.id), ['s1', 's2']);
  assert.equal((await stored(page)).scheme, 'user:s2');
  assert.equal(await page.$eval('#schemeSel', (s) => s.selectedOptions[0].textContent), 'B');
  assert.equal((await reader(page)).bg, 'rgb(16, 32, 48)');
  await context.close();
});

test('a reading setup round trip: save, export, import, apply in one click', async () => {
  const { page, context, errors } = await openInspector();
  await commit(page, 'fsCtl', 70);
  await page.selectOption('#settingsCategory', 'pane-reading');
  await commit(page, 'lhCtl', 1.87);
  await page.selectOption('#settingsCategory', 'pane-setups');
  await page.click('#saveSetupBtn');
  assert.equal(await page.textContent('#setupStatus'), 'Give this setup a name.');
  await page.fill('#setupName', 'Evening news');
  await page.click('#saveSetupBtn');
  assert.equal(await page.textContent('#setupStatus'), 'Setup saved on this device.');
  await page.screenshot({ path: path.join(SHOTS, 'orlavoce-setups.png') });

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exportSetupBtn')]);
  assert.equal(download.suggestedFilename(), 'orlavoce-setup.json');
  const file = await fs.readFile(await download.path(), 'utf8');
  const data = JSON.parse(file);
  assert.deepEqual([data.format, data.version, data.name, data.values.fs, data.values.lh, data.values.scheme], ['orlavoce-reading-setup', 1, 'Evening news', 70, 1.87, 'custom']);

  await page.evaluate(() => { const b = document.getElementById('fsCtl'); b.value = '40'; b.dispatchEvent(new Event('input')); });
  await page.$eval('#cueSeg button[data-secs="2"]', (b) => b.click());
  await page.setInputFiles('#setupFile', { name: 'orlavoce-setup.json', mimeType: 'application/json', buffer: Buffer.from(file) });
  await page.waitForFunction(() => document.getElementById('setupStatus').textContent.startsWith('Imported'));
  assert.equal(await page.textContent('#setupStatus'), 'Imported. Choose Apply when you are ready.');
  assert.equal(await page.$eval('#savedSetup', (s) => s.selectedOptions[0].textContent), 'Evening news');
  assert.equal((await stored(page)).fs, 40, 'an import is never applied by itself');
  await page.click('#applySetupBtn');
  assert.equal(await page.textContent('#setupStatus'), 'Reading setup applied.');
  assert.equal((await stored(page)).fs, 70);
  assert.equal((await stored(page)).lh, 1.87, 'applied without the slider snapping it');
  assert.equal((await reader(page)).fontSize, '70px');
  assert.equal(await page.inputValue('#fsCtlNumber'), '70');
  assert.equal(await page.inputValue('#cueDuration'), String((await stored(page)).cueSecs));
  assert.equal((await stored(page, 'ov_setups')).length, 2);

  const refuse = async (name, text, status) => {
    await page.setInputFiles('#setupFile', { name, mimeType: 'application/json', buffer: Buffer.from(text) });
    await page.waitForFunction((s) => document.getElementById('setupStatus').textContent === s, status);
    assert.equal(await page.$eval('#setupStatus', (e) => e.classList.contains('bad')), true);
  };
  await refuse('big.json', `{"pad":"${'x'.repeat(32770)}"}`, 'Setup files must be smaller than 32 KB.');
  await refuse('glide.json', JSON.stringify({ ...data, values: { glide: 2.5 } }), 'Invalid glide');
  await refuse('other.json', JSON.stringify({ format: 'x', version: 1, values: {} }), 'Choose a Orlavoce setup exported by this app.');
  assert.equal(await page.inputValue('#setupFile'), '', 'the chooser is cleared for the same file again');

  await page.selectOption('#savedSetup', '0');
  await page.click('#deleteSetupBtn');
  assert.equal(await page.textContent('#folderDialogTitle'), 'Delete the saved setup “Evening news”? Your current settings stay as they are.');
  await page.click('#folderDialogOk');
  assert.equal(await page.textContent('#setupStatus'), 'Saved setup deleted.');
  assert.equal((await stored(page, 'ov_setups')).length, 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test('my defaults: save, restore after changes, factory reset', async () => {
  const { page, context } = await openInspector();
  await commit(page, 'fsCtl', 90);
  await page.selectOption('#settingsCategory', 'pane-look');
  assert.equal(await page.isDisabled('#loadDefBtn'), true);
  assert.equal(await page.textContent('#defOut'), 'none saved yet');
  await page.click('#saveDefBtn');
  assert.equal(await page.textContent('#note'), 'Saved these settings as your default.');
  assert.match(await page.textContent('#defOut'), /^saved \S/);
  // A damaged snapshot is cleaned before it is kept.
  await page.evaluate(() => {
    const snap = JSON.parse(localStorage.getItem('kv_defaults'));
    localStorage.setItem('kv_defaults', JSON.stringify({ ...snap, eye: 'high', font: '<script>' }));
  });
  await page.selectOption('#settingsCategory', 'pane-basics');
  await commit(page, 'fsCtl', 30);
  await page.selectOption('#settingsCategory', 'pane-look');
  await Promise.all([page.waitForEvent('load'), page.click('#loadDefBtn')]);
  await page.waitForFunction(() => Boolean(window.__KV_TEST__ && window.__KV_TEST__.openReader));
  const s = await stored(page);
  assert.deepEqual([s.fs, s.eye, s.font], [90, 38, 'sans']);
  await openReader(page, { name: 'News', text: TEXT });
  assert.equal((await reader(page)).fontSize, '90px');

  await page.click('#customizeBtn');
  await page.selectOption('#settingsCategory', 'pane-look');
  await page.click('#resetDefBtn');
  await Promise.all([page.waitForEvent('load'), page.click('#folderDialogOk')]);
  assert.equal((await stored(page)).fs, 52);
  await context.close();
});

test('Preferences opens the workspace settings and gives the pane back', async () => {
  const { page, context } = await openWorkspace(browser, server);
  assert.equal(await page.isDisabled('#workspaceBtn'), false);
  await page.click('#workspaceBtn');
  const dlg = await page.$eval('#workspaceDialog', (d) => ({ open: d.open, label: d.getAttribute('aria-label'), head: d.querySelector('h2').textContent, has: d.contains(document.getElementById('uiTheme')) }));
  assert.deepEqual(dlg, { open: true, label: 'Workspace settings', head: 'Your workspace', has: true });
  await page.screenshot({ path: path.join(SHOTS, 'orlavoce-workspace-dialog.png') });
  await page.selectOption('#uiTheme', 'paper');
  assert.equal(await page.getAttribute('body', 'data-ui-theme'), 'paper');
  await page.click('#workspaceDone');
  // The pane goes back when the dialog's close event arrives, a task after the click.
  await page.waitForFunction(() => document.getElementById('inspector').contains(document.getElementById('pane-workspace')));
  assert.equal(await page.$eval('#pane-workspace', (p) => p.hidden), true, 'back behind its tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'workspaceBtn');
  await context.close();
});

test('at the window\'s default and smallest sizes every settings tab shows whole, the timed sliders have room, and Preferences keeps its place', async () => {
  for (const [width, height] of [[1180, 900], [900, 600]]) {
    const { page, context } = await openWorkspace(browser, server, { settings: { timedOn: true } });
    await page.setViewportSize({ width, height });
    await openReader(page, { name: 'Fit', text: 'one two three four five' });
    await page.evaluate(() => window.__KV_TEST__.setMode('auto'));
    await page.click('#customizeBtn');
    const fit = await page.evaluate(() => {
      const strip = document.getElementById('setTabs').getBoundingClientRect();
      const tabs = [...document.querySelectorAll('#setTabs [role=tab]')]
        .filter((b) => { const r = b.getBoundingClientRect(); return r.left < strip.left - 1 || r.right > strip.right + 1 || b.scrollWidth > b.clientWidth; })
        .map((b) => b.textContent);
      const sliders = ['timedMin', 'timedSec'].map((id) => Math.round(document.getElementById(id).getBoundingClientRect().width));
      return { cut: tabs, sliders };
    });
    assert.deepEqual(fit.cut, [], `${width}×${height}: tabs cut off`);
    for (const w of fit.sliders) assert.ok(w >= 80, `${width}×${height}: a timed slider ${w} px wide`);
    await page.click('#closeInspector');
    await page.click('#backBtn');
    await page.click('#workspaceBtn');
    const box = () => page.evaluate(() => { const r = document.getElementById('workspaceDialog').getBoundingClientRect(); return [Math.round(r.top), Math.round(r.height), r.bottom <= innerHeight]; });
    const before = await box();
    assert.equal(before[2], true, `${width}×${height}: Preferences fits the window`);
    // Content that appears in the dialog (more rows) does not move or resize it.
    await page.evaluate(() => { const p = document.createElement('p'); p.id = 'grow'; p.style.height = '300px'; document.querySelector('#workspaceDialog .workspace-body').append(p); });
    assert.deepEqual(await box(), before, `${width}×${height}: Preferences stays put`);
    await context.close();
  }
});

// The smallest window (900×600, the workspace 900×575 under the menu bar): the panel's first
// screen reaches a setting rather than only the pane choices, and the reader keeps room for
// several lines beside it.
test('at the smallest window the panel opens on a setting and the reader keeps its room', async () => {
  const { page, context } = await openWorkspace(browser, server);
  await page.setViewportSize({ width: 900, height: 575 });
  await openReader(page, { name: 'Small', text: TEXT });
  await page.click('#customizeBtn');
  const seen = await page.evaluate(() => {
    const panel = document.getElementById('inspector').getBoundingClientRect();
    const mode = document.getElementById('modeSeg').getBoundingClientRect();
    const preview = document.getElementById('previewWrap').getBoundingClientRect();
    return { modeShown: mode.top >= panel.top && mode.bottom <= panel.bottom, previewShare: Math.round((preview.height / innerHeight) * 100) };
  });
  assert.equal(seen.modeShown, true, JSON.stringify(seen));
  assert.ok(seen.previewShare >= 45, `the reader takes ${seen.previewShare}% of the window`);
  // The pane choice is still there: the category list shows every pane.
  assert.equal(await page.isVisible('#settingsCategory'), true);
  await context.close();
});

// A number box shows each slider's value; the small readout beneath says only what the box does
// not: a unit or a word ("40 px/s", "10%", "Med"), never the bare number again.
test('a readout under a number box shows only what the box does not say', async () => {
  const { page, context } = await openInspector();
  const shown = (ids) => page.evaluate((list) => Object.fromEntries(list.map((id) => {
    const o = document.getElementById(id);
    return [id, o.hidden || !o.getClientRects().length ? null : o.textContent];
  })), ids);
  assert.deepEqual(await shown(['fsOut']), { fsOut: null });
  await page.selectOption('#settingsCategory', 'pane-reading');
  const reading = await shown(['lhOut', 'mxOut', 'glideOut', 'letterSpaceOut']);
  assert.equal(reading.lhOut, null);
  assert.match(reading.mxOut, /^\d+%$/);
  assert.match(reading.glideOut, /^(Gentle|Med|Snappy)$/);
  assert.match(reading.letterSpaceOut, /^-?\d+\.\d px$/);
  // Moving a slider keeps the rule.
  await page.selectOption('#settingsCategory', 'pane-basics');
  await page.fill('#fsCtlNumber', '60');
  await page.press('#fsCtlNumber', 'Enter');
  assert.equal(await page.inputValue('#fsCtl'), '60');
  assert.deepEqual(await shown(['fsOut']), { fsOut: null });
  await context.close();
});
