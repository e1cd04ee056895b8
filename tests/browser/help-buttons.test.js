// The question-mark help buttons of the settings panes in Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { openWorkspace, openReader } from './reader/helpers.mjs';

let server;
let browser;

before(async () => {
  ({ browser, server } = await startBrowserAndServer());
});

after(() => stopBrowserAndServer(browser, server));

const tip = (page) => page.evaluate(() => {
  const t = document.getElementById('helpTip');
  return t && !t.hidden ? t.textContent : null;
});

test('a help button opens on click or hover and closes on blur or Escape, which it consumes', async () => {
  const { context, page, errors } = await openWorkspace(browser, server);
  await openReader(page, { name: 'Help', text: 'some words to read' });
  // The inspector opens here without its own controls, which are not this test's.
  await page.evaluate(() => {
    document.getElementById('controlView').classList.add('inspector-open');
    document.getElementById('inspector').inert = false;
    window.escapes = 0;
    document.addEventListener('keydown', (e) => { if (e.key === 'Escape') window.escapes++; });
  });
  const btn = page.locator('#pane-basics .help-btn').first();
  await btn.waitFor();
  const help = await btn.getAttribute('data-help');

  await page.mouse.move(0, 0);
  await btn.click();
  assert.equal(await tip(page), help, 'a click opens it');
  assert.equal(await btn.getAttribute('aria-expanded'), 'true');
  await btn.click();
  assert.equal(await tip(page), null, 'a second click closes it');
  await page.mouse.move(0, 0);
  await btn.hover();
  assert.equal(await tip(page), help, 'hovering opens it');
  await page.mouse.move(0, 0);
  assert.equal(await tip(page), null, 'leaving closes a hover help');

  await btn.click();
  await page.keyboard.press('Escape');
  assert.equal(await tip(page), null, 'Escape closes it');
  assert.equal(await page.evaluate(() => window.escapes), 0, 'and is consumed');
  await page.mouse.move(0, 0);
  await btn.hover();
  assert.equal(await tip(page), help, 'coming back with the pointer opens it on hover');
  await page.mouse.move(0, 0);

  await btn.click();
  await page.mouse.move(0, 0);
  assert.equal(await tip(page), help, 'a clicked help stays open without the pointer');
  await page.focus('#settingsSearch');
  assert.equal(await tip(page), null, 'leaving the focus closes it');
  assert.deepEqual(errors, []);
  await context.close();
});
