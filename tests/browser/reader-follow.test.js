// The reader in Chromium: the twins built from a script, heard words moving the
// current word, the motion settling at the eye line, clicks, cues and the resync chip.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { signedOutApi, startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { currentWord, distinctWords, motion, openReader, openWorkspace, stubVoiceStart } from './reader/helpers.mjs';

let browser;
let server;
before(async () => ({ browser, server } = await startBrowserAndServer({ api: signedOutApi })));
after(() => stopBrowserAndServer(browser, server));

const RICH = '<h1>Opening</h1><div>Loose text<p>Inner para</p></div>' +
  '<p>Say un<b>believ</b><i>able</i> things (quietly aside) now.</p>' +
  '<ul><li>First point<p>more about it</p></li></ul><h2>!!!</h2><h3>(Stage) heading</h3><h2>Closing words</h2><p>The end.</p>' +
  '<script>window.__ran = 1</script><img src="/nothing.png" onerror="window.__ran = 2">';

test('a rich script builds twin displays, words, blocks and cues', async () => {
  const { page, context, errors } = await openWorkspace(browser, server);
  await openReader(page, { name: 'Talk <b>one</b>', rich: RICH });
  const r = await page.evaluate(() => {
    const doc = window.__KV_TEST__.readerDoc;
    const shape = (root) => [...root.querySelectorAll('p')].map((p) => [p.className, p.textContent.trim()]);
    const big = doc.querySelector('#scriptText [data-i="6"]');
    return {
      reader: shape(doc.getElementById('scriptText')),
      preview: shape(document.getElementById('previewText')),
      same: [...doc.querySelectorAll('#scriptText [data-i]')].map((e) => e.dataset.i + e.textContent).join() ===
        [...document.querySelectorAll('#previewText [data-i]')].map((e) => e.dataset.i + e.textContent).join(),
      big: big && { text: big.textContent, inner: [...big.children].map((c) => c.className) },
      paren: [...doc.querySelectorAll('#scriptText .w.paren')].map((e) => e.textContent.trim()),
      punct: [...doc.querySelectorAll('#scriptText .w:not([data-i])')].map((e) => e.textContent),
      cues: [...document.querySelectorAll('#cueSel option')].map((o) => [o.value, o.textContent]),
      cueHidden: document.getElementById('cueWrap').hidden,
      name: document.getElementById('scriptName').textContent,
      ran: window.__ran || 0,
      title: doc.title,
    };
  });
  assert.deepEqual(r.reader, [
    ['blk-h1', 'Opening'], ['', 'Loose text'], ['', 'Inner para'], ['', 'Say unbelievable things (quietly aside) now.'],
    ['blk-li', '• First point'], ['blk-li', 'more about it'], ['blk-h2', '!!!'], ['blk-h3', '(Stage) heading'],
    ['blk-h2', 'Closing words'], ['', 'The end.'],
  ]);
  assert.deepEqual(r.preview, r.reader);
  assert.ok(r.same, 'both twins carry the same words and indices');
  assert.deepEqual(r.big, { text: 'unbelievable ', inner: ['', 'fb', 'fi'] });
  assert.deepEqual(r.paren, ['(quietly', 'aside)', '(Stage)']);
  assert.deepEqual(r.punct, ['!!! ']);
  assert.deepEqual(r.cues, [['', 'Jump to…'], ['0', '1. Opening'], ['16', '2. (Stage) heading'], ['18', '3. Closing words']]);
  assert.equal(r.cueHidden, false);
  assert.equal(r.name, 'Talk <b>one</b>');
  assert.equal(r.ran, 0, 'nothing in the script runs');
  assert.equal(r.title, 'Orlavoce — On Air');
  assert.deepEqual(await currentWord(page), { reader: '0', preview: '0', text: 'Opening ' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('plain text paragraphs; an empty item builds an empty reader', async () => {
  const { page, context } = await openWorkspace(browser, server);
  await openReader(page, { name: 'P', text: 'First one.\n\n   \n\nSecond\nline here.' });
  const paras = await page.evaluate(() => [...window.__KV_TEST__.readerDoc.querySelectorAll('#scriptText p')].map((p) => p.textContent.trim()));
  assert.deepEqual(paras, ['First one.', 'Second line here.']);
  await openReader(page, { name: 'Empty', rich: '' });
  const empty = await page.evaluate(() => ({
    words: window.__KV_TEST__.state().words,
    cueHidden: document.getElementById('cueWrap').hidden,
    pct: document.getElementById('progressPct').textContent,
  }));
  assert.deepEqual(empty, { words: 0, cueHidden: true, pct: '0%' });
  await context.close();
});

test('heard words move the current word and the reader settles it at the eye line', async () => {
  const { page, context, errors } = await openWorkspace(browser, server);
  const words = distinctWords(400);
  await openReader(page, { name: 'Long', text: words.join(' ') });
  await page.evaluate((w) => window.__KV_TEST__.advance(w), words.slice(0, 6));
  await page.clock.runFor(50);
  assert.equal((await currentWord(page)).reader, '6', 'the highlight moves at once');
  await page.clock.runFor(3000);
  let m = await motion(page);
  assert.equal(m.currentIdx, 6);
  assert.ok(Math.abs(m.wordTop - m.eyeY) <= 1, `settled: word top ${m.wordTop}, eye line ${m.eyeY}`);

  // Reading on for two lines' worth of words: the highlight follows and the motion settles again.
  for (let k = 6; k < 60; k += 6) {
    await page.evaluate((w) => window.__KV_TEST__.advance(w), words.slice(k, k + 6));
    await page.clock.runFor(700);
  }
  await page.clock.runFor(4000);
  m = await motion(page);
  assert.equal(m.currentIdx, 60);
  assert.ok(Math.abs(m.wordTop - m.eyeY) <= 1, `settled after reading on: ${m.wordTop} vs ${m.eyeY}`);
  const pct = await page.evaluate(() => document.getElementById('progressPct').textContent);
  assert.equal(pct, '15%');
  assert.deepEqual(errors, []);
  await context.close();
});

// Frames and timers the workspace and its overlay window ask for from now on.
const countWakeups = (page) => page.evaluate(() => {
  window.wakeups = [];
  for (const [name, w] of [['workspace', window], ['reader', window.__KV_TEST__.readerDoc.defaultView]]) {
    for (const fn of ['setTimeout', 'setInterval', 'requestAnimationFrame']) {
      const own = w[fn].bind(w);
      w[fn] = (...a) => {
        window.wakeups.push(`${name} ${fn} ${new Error().stack.split('\n')[2].trim()}`);
        return own(...a);
      };
    }
  }
});

test('at rest the reader asks for no frames and arms no timers, and what moves it still wakes it', async () => {
  const words = distinctWords(400);
  for (const where of ['inline', 'window']) {
    for (const mode of ['voice', 'auto', 'off', 'listening']) {
      const { page, context, errors } = await openWorkspace(browser, server);
      if (where === 'window') {
        await page.evaluate(() => window.__KV_TEST__.setReaderMode('window'));
        const overlayPage = context.waitForEvent('page');
        await openReader(page, { name: 'Rest', text: words.join(' ') });
        await overlayPage;
      } else {
        await openReader(page, { name: 'Rest', text: words.join(' ') });
      }
      await page.evaluate((m) => window.__KV_TEST__.setMode(m), mode === 'listening' ? 'voice' : mode);
      if (mode === 'listening') {
        // A voice run that hears nothing.
        await stubVoiceStart(page);
        await page.click('#goBtn');
      }
      // The open's glide to the eye line; then half a second with nothing asked for, and then
      // three more seconds of rest.
      await page.clock.runFor(3000);
      await countWakeups(page);
      for (let k = 0; k < 20; k++) {
        await page.evaluate(() => { window.wakeups.length = 0; });
        await page.clock.runFor(500);
        if ((await page.evaluate(() => window.wakeups.length)) === 0) break;
      }
      await page.clock.runFor(3000);
      assert.deepEqual(await page.evaluate(() => window.wakeups), [], `${where}, ${mode}: frames and timers asked for in 3 s at rest`);
      if (mode === 'voice' || mode === 'listening') {
        // Heard words wake it: the reader glides the new word to the eye line.
        await page.evaluate((w) => window.__KV_TEST__.advance(w), words.slice(0, 30));
        await page.clock.runFor(4000);
        const m = await motion(page);
        assert.equal(m.currentIdx, 30);
        assert.ok(Math.abs(m.wordTop - m.eyeY) <= 1, `${where}: settled again at the eye line: ${m.wordTop} vs ${m.eyeY}`);
      }
      assert.deepEqual(errors, []);
      await context.close();
    }
  }
});

test('a lone common word heard moves the current word, but no word is marked read past the one shown until the place is proven', async () => {
  const { page, context, errors } = await openWorkspace(browser, server);
  const words = distinctWords(40);
  // The second paragraph opens with common words, as a skipped paragraph often does.
  const second = ['In', 'the', ...words.slice(12, 30)];
  await openReader(page, { name: 'Hold', text: `${words.slice(0, 12).join(' ')}\n\n${second.join(' ')}` });
  const marks = () => page.evaluate(() => {
    const doc = window.__KV_TEST__.readerDoc;
    return {
      currentIdx: window.__KV_TEST__.state().currentIdx,
      shown: doc.querySelector('#scriptText .w.current').dataset.i,
      spoken: doc.querySelectorAll('#scriptText .w.spoken').length,
      previewSpoken: document.querySelectorAll('#previewText .w.spoken').length,
    };
  });
  const hear = async (list) => {
    await page.evaluate((w) => window.__KV_TEST__.advance(w), list);
    await page.clock.runFor(400);
  };
  await hear(words.slice(0, 12));
  assert.deepEqual(await marks(), { currentIdx: 12, shown: '12', spoken: 12, previewSpoken: 12 });
  await hear(['in']);
  await hear(['the']);
  assert.deepEqual(await marks(), { currentIdx: 14, shown: '12', spoken: 12, previewSpoken: 12 }, 'moved, not shown');
  await hear([second[2], second[3]]);
  assert.deepEqual(await marks(), { currentIdx: 16, shown: '16', spoken: 16, previewSpoken: 16 }, 'proven: shown');
  assert.deepEqual(errors, []);
  await context.close();
});

// The line of the current word, in page pixels: the script's width inside its margins.
const currentLineClip = (page) => page.evaluate(() => {
  const doc = window.__KV_TEST__.readerDoc;
  const frame = document.getElementById('readerFrame');
  const f = frame.getBoundingClientRect();
  const w = doc.querySelector('#scriptText .w.current').getBoundingClientRect();
  const st = doc.getElementById('scriptText');
  const cs = doc.defaultView.getComputedStyle(st);
  const r = st.getBoundingClientRect();
  const left = f.left + frame.clientLeft + r.left + parseFloat(cs.paddingLeft);
  return { x: Math.ceil(left), y: Math.ceil(f.top + frame.clientTop + w.top), width: Math.floor(r.width - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight)), height: Math.floor(w.height) };
});

test('the reading line leaves the letters of the line being read as they are, and passes beneath text', async () => {
  const { page, context, errors } = await openWorkspace(browser, server, { settings: { fs: 52, lh: 1.55 } });
  const words = distinctWords(300).map((w, i) => (i % 9 === 0 ? 'The' : w));
  await openReader(page, { name: 'Line', text: words.join(' ') });
  await page.evaluate((w) => window.__KV_TEST__.advance(w), words.slice(0, 45));
  await page.clock.runFor(5000);
  const m = await motion(page);
  assert.ok(Math.abs(m.wordTop - m.eyeY) <= 1, `the word stays where the motion puts it: ${m.wordTop} vs ${m.eyeY}`);
  const setLine = (shown) => page.evaluate((on) => { window.__KV_TEST__.readerDoc.getElementById('eyeline').hidden = !on; }, shown);
  const clip = await currentLineClip(page);
  // The highlight's colour change is a short transition on real time.
  await new Promise((r) => setTimeout(r, 300));
  const withLine = await page.screenshot({ clip });
  await setLine(false);
  await new Promise((r) => setTimeout(r, 300));
  const withoutLine = await page.screenshot({ clip });
  await setLine(true);
  assert.ok(withLine.equals(withoutLine), 'the reading line draws nothing over the line at it');
  const order = await page.evaluate(() => {
    const doc = window.__KV_TEST__.readerDoc;
    const z = (id) => Number(doc.defaultView.getComputedStyle(doc.getElementById(id)).zIndex);
    return { line: z('eyeline'), text: z('scrollArea') };
  });
  assert.ok(order.line < order.text, `a line gliding past goes beneath the text: ${JSON.stringify(order)}`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the copy beside a popped-out reader draws its reading line clear of the letters at it too', async () => {
  const { page, context, errors } = await openWorkspace(browser, server, { settings: { fs: 52, lh: 1.55 } });
  const words = distinctWords(300).map((w, i) => (i % 9 === 0 ? 'The' : w));
  await openReader(page, { name: 'Copy line', text: words.join(' ') });
  // The copy shows as it does while the reader is popped out, with word 45's top at its eye line
  // (where the popped-out tracking puts the current word).
  const clip = await page.evaluate(() => {
    // Popped out, the inline frame is gone and the copy shows.
    document.getElementById('readerFrame').remove();
    document.getElementById('previewWrap').classList.remove('inline-reader');
    const pv = document.getElementById('preview');
    pv.style.scrollBehavior = 'auto';
    const word = document.querySelector('#previewText [data-i="45"]');
    const eye = pv.getBoundingClientRect().top + document.getElementById('pvEyeline').offsetTop;
    pv.scrollTop += word.getBoundingClientRect().top - eye;
    const w = word.getBoundingClientRect();
    const box = pv.getBoundingClientRect();

    return { x: Math.ceil(box.left + 20), y: Math.ceil(w.top), width: Math.floor(box.width - 40), height: Math.floor(w.height) };
  });
  const setLine = (shown) => page.evaluate((on) => { document.getElementById('pvEyeline').hidden = !on; }, shown);
  const withLine = await page.screenshot({ clip });
  await setLine(false);
  const withoutLine = await page.screenshot({ clip });
  await setLine(true);
  assert.ok(withLine.equals(withoutLine), 'the copy\'s reading line draws nothing over the line at it');
  assert.deepEqual(errors, []);
  await context.close();
});

test('clicks, cues and the picker choose words; finishing shows every word spoken', async () => {
  const { page, context } = await openWorkspace(browser, server);
  await openReader(page, { name: 'Cues', rich: '<h1>Alpha start</h1><p>one two three</p><h2>Beta part</h2><p>four five six</p><h2>Gamma</h2><p>seven eight</p>' });
  await page.frameLocator('#readerFrame').locator('[data-i="2"]').click();
  assert.equal((await currentWord(page)).reader, '2');
  // The preview twin sits under the inline reader; its words choose the same way.
  await page.$eval('#previewText [data-i="4"] ', (el) => el.click());
  assert.equal((await currentWord(page)).reader, '4');
  await page.evaluate(() => window.__KV_TEST__.setMode('off'));
  const press = async (key) => {
    await page.frameLocator('#readerFrame').locator('body').press(key);
    return Number((await currentWord(page)).reader);
  };
  assert.equal(await press(']'), 5, 'next cue');
  assert.equal(await press(']'), 10);
  assert.equal(await press(']'), 10, 'forwards from the last cue does nothing');
  assert.equal(await press('['), 5, 'backwards from a cue word goes to the previous cue');
  assert.equal(await press('['), 0);
  assert.equal(await press('['), 0);
  await page.selectOption('#cueSel', '10');
  assert.equal((await currentWord(page)).reader, '10');
  assert.equal(await page.$eval('#cueSel', (s) => s.selectedIndex), 0);
  await page.evaluate(() => window.__KV_TEST__.setMode('voice'));
  await page.evaluate(() => window.__KV_TEST__.advance(['gamma', 'seven', 'eight']));
  const fin = await page.evaluate(() => ({
    spoken: window.__KV_TEST__.readerDoc.querySelectorAll('#scriptText .w.spoken').length,
    current: window.__KV_TEST__.readerDoc.querySelectorAll('#scriptText .w.current').length,
    pct: document.getElementById('progressPct').textContent,
  }));
  assert.deepEqual(fin, { spoken: 13, current: 0, pct: '100%' });
  await context.close();
});

test('the resync chip offers a passage heard further on and R jumps there', async () => {
  const { page, context } = await openWorkspace(browser, server);
  const words = distinctWords(300);
  await openReader(page, { name: 'Gap', text: words.join(' ') });
  await stubVoiceStart(page);
  await page.click('#goBtn');
  assert.equal(await page.evaluate(() => window.__KV_TEST__.motion().running), true);
  await page.evaluate((w) => window.__KV_TEST__.advance(w), words.slice(100, 107));
  const chip = await page.evaluate(() => ({
    hidden: document.getElementById('resyncChip').hidden,
    text: document.querySelector('#resyncChip .resync-text')?.textContent,
    candidate: window.__KV_TEST__.followerCandidate(),
  }));
  assert.equal(chip.hidden, false);
  assert.equal(chip.candidate, 107);
  assert.equal(chip.text, `Heard you further on: “…${words.slice(102, 107).join(' ')}”`);
  assert.equal((await currentWord(page)).reader, '0');
  await page.frameLocator('#readerFrame').locator('body').press('r');
  await page.clock.runFor(2000);
  const m = await motion(page);
  assert.equal(m.currentIdx, 107);
  assert.ok(Math.abs(m.wordTop - m.eyeY) <= 1);
  assert.equal(await page.evaluate(() => document.getElementById('resyncChip').hidden), true);
  await context.close();
});

test('following a long script touches only the words that change, and a wheel re-anchors', async () => {
  const { page, context } = await openWorkspace(browser, server);
  const words = distinctWords(10000);
  await openReader(page, { name: 'Ten thousand', text: words.join(' ') });
  await page.clock.runFor(500);
  const changed = await page.evaluate(async (heard) => {
    const doc = window.__KV_TEST__.readerDoc;
    const seen = new Set();
    const watch = (root) => new MutationObserver((list) => list.forEach((m) => seen.add(m.target))).observe(root, { attributes: true, attributeFilter: ['class'], subtree: true });
    watch(doc.getElementById('scriptText'));
    watch(document.getElementById('previewText'));
    window.__KV_TEST__.advance(heard);
    await new Promise((r) => queueMicrotask(r));
    return seen.size;
  }, words.slice(0, 4));
  assert.equal(changed, 10, 'five words in each twin: four now spoken and the new current word');

  // A wheel in the reader pauses following; once scrolling stops, the word at the eye line is current.
  const box = await page.$eval('#readerFrame', (f) => { const r = f.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; });
  await page.mouse.move(box.x, box.y);
  await page.mouse.wheel(0, 600);
  await page.clock.runFor(100);
  const during = await motion(page);
  assert.equal(during.currentIdx, 4, 'still paused while scrolling');
  const { scrollSettled } = await import('./reader/helpers.mjs');
  await scrollSettled(page);
  await page.clock.runFor(300);
  const after = await motion(page);
  assert.ok(after.currentIdx > 20, `re-anchored at ${after.currentIdx}`);
  const atLine = await page.evaluate(() => {
    const m = window.__KV_TEST__.motion();
    return Math.abs(m.wordTop(m.currentIdx) - m.eyeY);
  });
  assert.ok(atLine < 60, 'the new current word is on the eye line');
  await context.close();
});
