// A long script's paragraphs are laid out only near what is shown, the rest standing in at
// guessed heights. What the reader measures must still come out as if all were laid out: a jump
// far ahead lands its word at the eye line and stays there once the paragraphs around it are
// shown, and a timed run paces the real distance left.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { signedOutApi, startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { distinctWords, openReader, openWorkspace } from './reader/helpers.mjs';

let browser;
let server;
before(async () => ({ browser, server } = await startBrowserAndServer({ api: signedOutApi })));
after(() => stopBrowserAndServer(browser, server));

const N = 20000;
// Paragraphs of 60 words, as a real script has them.
const TEXT = distinctWords(N).map((w, i) => (i % 60 === 59 ? w + '\n\n' : w + ' ')).join('');

async function allIn(page) {
  for (let i = 0; i < 400; i++) {
    if (await page.evaluate(async () => (await import('/js/reader/script-view.js')).builtWords() === window.__KV_TEST__.state().words)) return;
    await page.clock.runFor(50);
  }
  throw new Error('the script never got all its words in');
}

// The distance left below what the reader shows, with every paragraph of it laid out by a style of
// the test's own; the word at the top of the view keeps its place in the text.
const realRemaining = (page) => page.evaluate(() => {
  const doc = window.__KV_TEST__.readerDoc;
  const el = doc.getElementById('scrollArea');
  const top = el.getBoundingClientRect().top;
  const anchor = [...doc.querySelectorAll('#scriptText p')].find((p) => p.getBoundingClientRect().bottom > top);
  const before = anchor.getBoundingClientRect().top;
  const scrollTop = el.scrollTop;
  const style = doc.createElement('style');
  style.textContent = '#scriptText p{content-visibility:visible!important}';
  doc.head.append(style);
  const shift = anchor.getBoundingClientRect().top - before;
  const rest = el.scrollHeight - el.clientHeight - (el.scrollTop + shift);
  style.remove();
  el.scrollTop = scrollTop;
  return rest;
});

test('a jump far ahead lands at the eye line and stays there as the paragraphs around it are shown', async () => {
  const { page, context, errors } = await openWorkspace(browser, server);
  await openReader(page, { name: 'Long', text: TEXT });
  await allIn(page);
  await page.evaluate(() => window.__KV_TEST__.setMode('off'));
  for (const to of [15000, 19990, 3000, 12000]) {
    const placed = await page.evaluate(async (i) => {
      const m = await import('/js/reader/motion-view.js');
      m.setCurrent(i);
      m.jumpToCurrent(true);
      const s = window.__KV_TEST__.motion();
      return { top: s.top, off: s.wordTop(i) - s.eyeY };
    }, to);
    assert.ok(Math.abs(placed.off) <= 1, `word ${to} placed ${placed.off} px from the eye line`);
    // Screenshots make the browser render frames: the paragraphs now on screen are laid out.
    for (let k = 0; k < 3; k++) {
      await page.screenshot();
      await page.clock.runFor(20);
      const s = await page.evaluate((i) => {
        const m = window.__KV_TEST__.motion();
        return { top: m.top, off: m.wordTop(i) - m.eyeY };
      }, to);
      assert.ok(Math.abs(s.off) <= 1, `word ${to} moved to ${s.off} px from the eye line after ${k + 1} frames`);
      assert.ok(Math.abs(s.top - placed.top) < 1, `the reader was moved from ${placed.top} to ${s.top} (word ${to})`);
    }
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('a timed run far into a long script paces the real distance left', async () => {
  const { page, context } = await openWorkspace(browser, server, { settings: { timedOn: true, timedSecs: 3600 } });
  await openReader(page, { name: 'Long', text: TEXT });
  await allIn(page);
  await page.evaluate(() => window.__KV_TEST__.setMode('auto'));
  // Jumped past paragraphs that were never shown, and so still stand in at guessed heights.
  await page.evaluate(async () => {
    const m = await import('/js/reader/motion-view.js');
    m.setCurrent(9000);
    m.jumpToCurrent(true);
  });
  await page.screenshot();
  const rest = await realRemaining(page);
  await page.click('#goBtn');
  const speed = await page.evaluate(() => window.__KV_TEST__.settings.speed);
  assert.ok(Math.abs(speed - rest / 3600) <= 1, `${speed} px/s for ${rest} px in an hour`);
  await context.close();
});
