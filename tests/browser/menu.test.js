// Menu routing in the workspace page with a stand-in framework: "kv:menu" ids press the
// page's own controls and reach the reader; the shortcuts dialog and notices as drawn.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { signedOutApi, startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { distinctWords, motion, openReader, openWorkspace, scrollReaches, scrollSettled, stubVoiceStart } from './reader/helpers.mjs';

let browser;
let server;
before(async () => ({ browser, server } = await startBrowserAndServer({ api: signedOutApi })));
after(() => stopBrowserAndServer(browser, server));

// The framework global: invoke records and answers, listen keeps the handlers so the test can
// deliver "kv:menu" as the native side does.
const FRAMEWORK = `
  window.__calls = [];
  window.__heard = {};
  const invoke = async (cmd, args) => {
    window.__calls.push([cmd, args]);
    if (cmd === 'check_for_updates') return '1.5.16';
    if (cmd === 'open_external' && window.__openFails) throw new Error(window.__openFails);
    if (cmd === 'auth_load') return { signedIn: false, removalPending: false, keychainError: null };
    return null;
  };
  window.__OVHOST_INTERNALS__ = { postMessage: async (m) => ({ ok: true, value: await invoke(m.cmd, m.args) }) };
  window.__OVHOST__ = { core: { invoke }, event: {
    emitTo: async () => {},
    listen: async (event, fn) => { window.__heard[event] = fn; return () => {}; },
  } };
`;
const menu = (page, id) => page.evaluate((i) => window.__heard['kv:menu']({ event: 'kv:menu', payload: i }), id);

test('a browser that cannot be opened is told, with the address to open by hand', async () => {
  const { page, context } = await openWorkspace(browser, server, { init: FRAMEWORK + 'window.__openFails = "Operation not supported";' });
  await page.waitForFunction(() => Boolean(window.__heard && window.__heard['kv:menu']));
  const base = await page.evaluate(() => window.__KV_DESKTOP__.baseUrl || '');
  for (const [id, where] of [['guide', '/help'], ['website', '/']]) {
    await page.evaluate(() => document.getElementById('kv-notice')?.remove());
    await menu(page, id);
    await page.waitForFunction(() => document.getElementById('kv-notice'));
    assert.equal(await page.textContent('#kv-notice'),
      `Could not open the browser (Operation not supported). Open ${base}${where} in a browser yourself.`);
  }
  await context.close();
});

test('menu ids press Go and Restart, nudge and resync the inline reader, open the site', async () => {
  const { page, context } = await openWorkspace(browser, server, { init: FRAMEWORK });
  await page.waitForFunction(() => Boolean(window.__heard && window.__heard['kv:menu']));
  await openReader(page, { name: 'M', text: distinctWords(600).join(' ') });
  await page.evaluate(() => window.__KV_TEST__.setMode('off'));
  await page.clock.runFor(300);
  const top0 = (await motion(page)).top;
  const inner = await page.evaluate(() => window.__KV_TEST__.readerDoc.defaultView.innerHeight);
  await menu(page, 'nudge-fwd');
  const top1 = await scrollReaches(page, top0 + 0.8 * inner);
  assert.ok(Math.abs(top1 - top0 - 0.8 * inner) <= 2, `nudged by ${top1 - top0} of ${inner}`);
  await page.clock.runFor(500);
  const anchored = (await motion(page)).currentIdx;
  assert.ok(anchored > 0);
  await page.evaluate(() => { window.__KV_TEST__.readerDoc.getElementById('scrollArea').scrollTop = 0; });
  await page.clock.runFor(100);
  await menu(page, 'resync');
  const m = await motion(page, anchored);
  assert.equal(m.currentIdx, anchored);
  assert.ok(Math.abs(m.wordTop - m.eyeY) <= 1, 'resync brings the current word back to the eye line');
  const top2 = await scrollSettled(page);
  await menu(page, 'nudge-back');
  const top3 = await scrollReaches(page, top2 - 0.8 * inner);
  assert.ok(Math.abs(top2 - top3 - 0.8 * inner) <= 2, `nudged back by ${top2 - top3}`);

  await page.evaluate(() => window.__KV_TEST__.setMode('voice'));
  await stubVoiceStart(page);
  await menu(page, 'toggle');
  assert.equal((await motion(page)).running, true);
  await menu(page, 'toggle');
  assert.equal((await motion(page)).running, false);

  await page.evaluate(() => { window.__KV_TEST__.readerDoc.getElementById('scrollArea').scrollTop = 900; });
  await page.clock.runFor(100);
  await menu(page, 'top');
  await page.clock.runFor(100);
  assert.equal((await motion(page)).top, 0);

  await menu(page, 'website');
  await menu(page, 'guide');
  await menu(page, 'updates');
  await page.waitForFunction(() => document.getElementById('kv-notice'));
  const seen = await page.evaluate(() => ({
    opened: window.__calls.filter((c) => c[0] === 'open_external').map((c) => c[1].path),
    notice: document.getElementById('kv-notice').textContent,
  }));
  assert.deepEqual(seen, { opened: ['/', '/help'], notice: 'Version 1.5.16 downloaded \u2014 restart Orlavoce to apply it.' });
  await context.close();
});

test('the shortcuts dialog lists both tables and closes by its button, the backdrop and a second choice; the launch item falls back to Pop out', async () => {
  const { page, context } = await openWorkspace(browser, server, { init: FRAMEWORK });
  await page.waitForFunction(() => Boolean(window.__heard && window.__heard['kv:menu']));
  await page.clock.resume();
  await menu(page, 'shortcuts');
  await page.waitForSelector('#kv-shortcuts');
  const dialog = await page.evaluate(() => {
    const d = document.getElementById('kv-shortcuts');
    const tables = [...d.querySelectorAll('table')].map((t) => [...t.rows].map((r) => [r.cells[0].textContent, r.cells[1].textContent]));
    return {
      z: getComputedStyle(d).zIndex,
      heading: d.querySelector('h1').textContent,
      lines: [...d.querySelectorAll('p')].map((p) => p.textContent),
      first: tables[0],
      second: tables[1],
      kbd: d.querySelectorAll('kbd').length,
      close: document.getElementById('kv-sc-close').textContent,
    };
  });
  assert.equal(dialog.z, '9550');
  assert.equal(dialog.heading, 'Keyboard shortcuts');
  assert.deepEqual(dialog.lines, ['In the prompter window:', 'From the menu, anywhere in the app:']);
  assert.equal(dialog.first.length, 9);
  assert.deepEqual(dialog.first[0], ['Space', 'Start or pause']);
  assert.deepEqual(dialog.second, [
    ['Ctrl+Shift+Space', 'Start or pause, from any window'],
    ['Ctrl+Shift+Home', 'Jump to top'],
    ['Ctrl+Shift+R', 'Resync to the current word'],
    ['Ctrl+Shift+Down / Up', 'Nudge forward / back'],
    ['Ctrl+Shift+P', 'Open the prompter window'],
    ['Ctrl+/', 'Show this list'],
  ]);
  assert.equal(dialog.kbd, 15);
  assert.equal(dialog.close, 'Close');

  // a notice stacks above the dialog
  await page.evaluate(() => window.__KV_DESKTOP__.notice('over the dialog'));
  const [dz, nz] = await page.evaluate(() => ['kv-shortcuts', 'kv-notice'].map((id) => Number(getComputedStyle(document.getElementById(id)).zIndex)));
  assert.ok(nz > dz);

  await page.click('#kv-sc-close');
  assert.equal(await page.$('#kv-shortcuts'), null);
  await menu(page, 'shortcuts');
  await page.waitForSelector('#kv-shortcuts');
  await page.click('#kv-shortcuts table', { position: { x: 5, y: 5 } });  // inside the panel: stays
  assert.notEqual(await page.$('#kv-shortcuts'), null);
  await page.mouse.click(3, 3);  // the backdrop
  assert.equal(await page.$('#kv-shortcuts'), null);
  await menu(page, 'shortcuts');
  await page.waitForSelector('#kv-shortcuts');
  await menu(page, 'shortcuts');
  assert.equal(await page.$('#kv-shortcuts'), null);

  // no script chosen: the launch button is disabled, so the Pop out button is pressed
  const pressed = await page.evaluate(() => {
    const seen = [];
    for (const id of ['startBtn', 'reopenBtn']) document.getElementById(id).addEventListener('click', () => seen.push(id));
    window.__pressed = seen;
    return document.getElementById('startBtn').disabled;
  });
  assert.equal(pressed, true);
  await menu(page, 'open-prompter');
  assert.deepEqual(await page.evaluate(() => window.__pressed), ['reopenBtn']);

  await context.close();
});

test('Help › Third-Party Notices shows every licence text in the workspace and closes again', async () => {
  const { page, context, errors } = await openWorkspace(browser, server, { init: FRAMEWORK });
  await page.waitForFunction(() => Boolean(window.__heard && window.__heard['kv:menu']));
  await page.clock.resume();
  const before = page.url();
  await menu(page, 'licenses');
  await page.waitForSelector('#kv-lic-area button');
  const rows = await page.$$eval('#kv-lic-area button', (bs) => bs.map((b) => [b.dataset.file, b.textContent]));
  assert.equal(rows.length, 25, JSON.stringify(rows));
  const listed = rows.map((r) => r[1]).join('\n');
  for (const owner of ['Schibsted Grotesk', 'Archivo', 'JetBrains Mono', 'PDF.js', 'Mammoth', 'webm-muxer', 'JSZip', 'pako', 'Underscore', 'bluebird', '@xmldom/xmldom', 'qrcode-generator']) {
    assert.ok(listed.includes(owner), owner);
  }
  // a licence text shows as text; "All notices" brings the list back
  await page.click('#kv-lic-area button[data-file="jszip-3.7.1-LICENSE.markdown"]');
  await page.waitForFunction(() => /Permission is hereby granted/.test(document.getElementById('kv-lic-text')?.textContent || ''));
  await page.click('#kv-lic-list');
  await page.waitForSelector('#kv-lic-area button');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('kv-licences'));
  await menu(page, 'licenses');
  await page.waitForSelector('#kv-licences');
  await menu(page, 'licenses');
  await page.waitForFunction(() => !document.getElementById('kv-licences'));
  assert.equal(page.url(), before, 'the workspace never navigated');
  assert.deepEqual(errors, []);
  await context.close();
});
