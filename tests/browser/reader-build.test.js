// A long script put into the reader a part at a time: the first part before the first frame,
// the rest in later tasks, and whatever asks where a word is gets its part built first. The
// twins end exactly as a whole build makes them: same words, indices, classes and cues.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { signedOutApi, startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { distinctWords, openWorkspace } from './reader/helpers.mjs';

let browser;
let server;
before(async () => ({ browser, server } = await startBrowserAndServer({ api: signedOutApi })));
after(() => stopBrowserAndServer(browser, server));

// Counts and checks of both twins, run in the page.
const twins = (page) => page.evaluate(() => {
  const doc = window.__KV_TEST__.readerDoc;
  const reader = [...doc.querySelectorAll('#scriptText span.w')];
  const preview = [...document.querySelectorAll('#previewText span.w')];
  const key = (els) => els.map((e) => `${e.dataset.i ?? '-'}|${e.className}|${e.textContent}`).join('\n');
  return {
    reader: reader.length,
    preview: preview.length,
    same: key(reader) === key(preview),
    readerParas: doc.querySelectorAll('#scriptText p').length,
    previewParas: document.querySelectorAll('#previewText p').length,
    current: reader.filter((e) => e.classList.contains('current')).map((e) => e.dataset.i),
    spoken: reader.filter((e) => e.classList.contains('spoken')).length,
    paren: reader.filter((e) => e.classList.contains('paren')).map((e) => e.dataset.i),
    words: window.__KV_TEST__.state().words,
  };
});

// Later parts follow painted frames: the page's paused clock is run on until all are in.
async function allIn(page, n) {
  for (let i = 0; i < 400; i++) {
    const done = await page.evaluate((count) => {
      const doc = window.__KV_TEST__.readerDoc;
      return doc.querySelectorAll('#scriptText span.w').length === count &&
        document.querySelectorAll('#previewText span.w').length === count;
    }, n);
    if (done) return;
    await page.clock.runFor(50);
  }
  throw new Error(`the script never got all ${n} words in`);
}

async function builtWords(page) {
  return page.evaluate(async () => (await import('/js/reader/script-view.js')).builtWords());
}

test('a long script shows its first part at once, the rest follows, and the twins end as one build makes them', async () => {
  const { page, context, errors } = await openWorkspace(browser, server);
  const { FIRST_WORDS } = await page.evaluate(async () => (await import('/js/reader/script-view.js')));
  const n = 6000;
  // A stage direction deep in the script, in paragraphs of 50 words.
  const words = distinctWords(n);
  words[4200] = '(' + words[4200];
  words[4202] = words[4202] + ')';
  const text = words.map((w, i) => (i % 50 === 49 ? w + '\n\n' : w + ' ')).join('');
  const opened = await page.evaluate((t) => {
    window.__KV_TEST__.openReader({ name: 'Long', text: t });
    const doc = window.__KV_TEST__.readerDoc;
    return {
      reader: doc.querySelectorAll('#scriptText span.w').length,
      preview: document.querySelectorAll('#previewText span.w').length,
      words: window.__KV_TEST__.state().words,
    };
  }, text);
  assert.equal(opened.words, n, 'every word record is there at once');
  assert.ok(opened.reader >= FIRST_WORDS && opened.reader < n, `first part only: ${opened.reader}`);
  assert.equal(opened.preview, opened.reader);
  await allIn(page, n);
  const done = await twins(page);
  assert.equal(done.same, true, 'both twins carry the same spans, indices and classes');
  assert.equal(done.readerParas, n / 50);
  assert.equal(done.previewParas, n / 50);
  assert.deepEqual(done.current, ['0']);
  assert.deepEqual(done.paren, ['4200', '4201', '4202'], 'a direction built late is still dimmed');
  assert.equal(await builtWords(page), n);
  assert.deepEqual(errors, []);
  await context.close();
});

test('asking where a word is builds the script up to it; a highlight set before its part is built shows when it is', async () => {
  const { page, context } = await openWorkspace(browser, server);
  const n = 20000;
  const words = distinctWords(n);
  const r = await page.evaluate(async (t) => {
    const T = window.__KV_TEST__;
    const m = await import('/js/reader/motion-view.js');
    const sv = await import('/js/reader/script-view.js');
    T.openReader({ name: 'Long', text: t });
    const first = sv.builtWords();
    // Mark a word far beyond the first part, then ask where another one is.
    m.setCurrent(9000);
    const afterMark = sv.builtWords();
    const top = T.motion().wordTop(15000);
    const doc = T.readerDoc;
    const span = doc.querySelector('#scriptText [data-i="15000"]');
    return {
      first,
      afterMark,
      built: sv.builtWords(),
      found: Boolean(span),
      sameTop: span ? Math.abs(span.getBoundingClientRect().top - top) < 0.5 : false,
      current: doc.querySelector('#scriptText .w.current')?.dataset.i,
      spokenBefore: doc.querySelectorAll('#scriptText .w.spoken').length,
    };
  }, words.join(' '));
  assert.ok(r.first < 9000, `first part ${r.first}`);
  assert.equal(r.afterMark, r.first, 'a highlight alone builds nothing');
  assert.ok(r.built > 15000, `built to ${r.built}`);
  assert.equal(r.found, true);
  assert.equal(r.sameTop, true, 'the answered top is the span\'s own');
  assert.equal(r.current, '9000');
  assert.equal(r.spokenBefore, 9000, 'the words before the current one, built later, are spoken');
  await allIn(page, n);
  const done = await twins(page);
  assert.equal(done.same, true);
  assert.deepEqual(done.current, ['9000']);
  assert.equal(done.spoken, 9000);
  await context.close();
});

test('one long paragraph grows into the same paragraph; cues of headings not yet built are there at once', async () => {
  const { page, context } = await openWorkspace(browser, server);
  const words = distinctWords(5000);
  const rich = `<h1>Start here</h1><p>${words.slice(0, 4000).join(' ')}</p><h2>Late   heading, <b>bold</b></h2><p>${words.slice(4000).join(' ')}</p>`;
  const cues = await page.evaluate((html) => {
    window.__KV_TEST__.openReader({ name: 'Rich', rich: html });
    return [...document.querySelectorAll('#cueSel option')].map((o) => [o.value, o.textContent]);
  }, rich);
  assert.deepEqual(cues, [['', 'Jump to…'], ['0', '1. Start here'], ['4002', '2. Late heading, bold']]);
  await allIn(page, 5000 + 2 + 3);
  const done = await twins(page);
  assert.equal(done.same, true);
  assert.equal(done.readerParas, 4);
  assert.equal(done.previewParas, 4);
  const para = await page.evaluate(() => window.__KV_TEST__.readerDoc.querySelectorAll('#scriptText p')[1].querySelectorAll('span.w').length);
  assert.equal(para, 4000);
  await context.close();
});

test('a new script while the last is still going in replaces it whole', async () => {
  const { page, context } = await openWorkspace(browser, server);
  // In paragraphs, so a stale part of A would add paragraphs of its own to the twins.
  const paragraphs = (ws) => ws.map((w, i) => (i % 40 === 39 ? w + '\n\n' : w + ' ')).join('');
  const a = distinctWords(8000).map((w) => 'a' + w);
  const b = distinctWords(3000).map((w) => 'b' + w);
  await page.evaluate(([ta, tb]) => {
    window.__KV_TEST__.openReader({ name: 'A', text: ta });
    window.__KV_TEST__.openReader({ name: 'B', text: tb });
  }, [paragraphs(a), paragraphs(b)]);
  await allIn(page, 3000);
  // Give a stale part of A every chance to come in.
  for (let i = 0; i < 20; i++) await page.clock.runFor(100);
  const r = await page.evaluate(() => ({
    foreign: [...window.__KV_TEST__.readerDoc.querySelectorAll('#scriptText span.w'), ...document.querySelectorAll('#previewText span.w')]
      .filter((e) => !e.textContent.startsWith('b')).length,
    total: window.__KV_TEST__.readerDoc.querySelectorAll('#scriptText span.w').length,
  }));
  assert.deepEqual(r, { foreign: 0, total: 3000 });
  await context.close();
});

// The web view lays out words added to a paragraph it has already laid out at a cost that grows
// with the square of the paragraph: a long one goes in as pieces, each whole when it goes in.
test('a paragraph longer than a piece goes in as pieces that never grow once in, the bullet in the first', async () => {
  const { page, context } = await openWorkspace(browser, server);
  const { PIECE_WORDS } = await page.evaluate(async () => (await import('/js/reader/script-view.js')));
  const n = PIECE_WORDS * 3 + 500;
  const words = distinctWords(n);
  const rich = `<ul><li>${words.join(' ')}</li></ul><p>short one</p>`;
  const pieces = () => page.evaluate(() => [window.__KV_TEST__.readerDoc, document].map((d) => {
    const p = d.querySelector('#scriptText p, #previewText p');
    return {
      sizes: [...p.querySelectorAll(':scope > .part')].map((part) => part.querySelectorAll('.w').length),
      loose: p.querySelectorAll(':scope > .w').length,
      bullets: [...p.querySelectorAll('.bullet')].map((b) => b.parentElement === p.querySelector('.part') && !b.previousSibling),
      display: p.querySelector('.part') ? getComputedStyle(p.querySelector('.part')).display : 'no piece',
    };
  }));
  await page.evaluate((html) => window.__KV_TEST__.openReader({ name: 'Long', rich: html }), rich);
  const seen = [];
  for (let i = 0; i < 400; i++) {
    const now = await pieces();
    for (const twin of now) {
      twin.sizes.forEach((size, k) => {
        assert.ok(seen[k] === undefined || seen[k] === size, `piece ${k} grew from ${seen[k]} to ${size}`);
        seen[k] = size;
      });
      assert.equal(twin.loose, 0, 'every word of the long paragraph is in a piece');
      assert.deepEqual(twin.bullets, [true], 'one bullet, first in the first piece');
      assert.equal(twin.display, 'block');
    }
    if (now[0].sizes.reduce((a, b) => a + b, 0) === n && now[1].sizes.reduce((a, b) => a + b, 0) === n) break;
    await page.clock.runFor(50);
  }
  assert.deepEqual(seen, [PIECE_WORDS, PIECE_WORDS, PIECE_WORDS, 500]);
  await allIn(page, n + 2);
  const done = await twins(page);
  assert.equal(done.same, true);
  assert.equal(done.readerParas, 2, 'pieces are not paragraphs: the short one stays whole and apart');
  await context.close();
});

// Making the word records of a long script is most of what opening it costs: they are made a
// slice per task, and the open's own task ends before. A chain of zero timers started just after
// the open takes turns with the slices, so it counts the tasks the records took.
test('a long script\'s word records are made over several tasks after the open; a short one\'s at once', async () => {
  const { page, context, errors } = await openWorkspace(browser, server);
  const { SLICED_WORDS, SLICE_WORDS } = await page.evaluate(async () => (await import('/js/reader/script-plan.js')));
  const long = SLICED_WORDS + 2.5 * SLICE_WORDS;
  for (const [n, sliced] of [[1000, false], [long, true]]) {
    const words = distinctWords(n);
    words[n - 20] = '(' + words[n - 20];
    words[n - 19] = words[n - 19] + ')';
    const text = words.map((w, i) => (i % 50 === 49 ? w + '\n\n' : w + ' ')).join('');
    const opened = await page.evaluate(async ({ t, name }) => {
      const sv = await import('/js/reader/script-view.js');
      const item = { id: name, name, text: t };
      window.__KV_TEST__.openReader(item);
      window.ticks = [];
      const tick = () => {
        window.ticks.push(sv.currentScript().words.length);
        if (sv.currentScript().words.length === 0) setTimeout(tick, 0);
      };
      setTimeout(tick, 0);
      return {
        words: sv.currentScript().words.length,
        isItem: sv.currentScript().item === item,
        name: document.getElementById('scriptName').textContent,
      };
    }, { t: text, name: `Script of ${n}` });
    assert.equal(opened.words, sliced ? 0 : n, `${n} words: records right after the open`);
    assert.equal(opened.isItem, true, `${n} words: the reader holds the item itself at once`);
    assert.equal(opened.name, `Script of ${n}`);
    await allIn(page, n);
    await page.clock.runFor(50);
    const ticks = await page.evaluate(() => window.ticks);
    assert.equal(ticks[ticks.length - 1], n);
    if (sliced) assert.ok(ticks.length >= long / SLICE_WORDS - 1, `${n} words: the records took ${ticks.length} turns of the timers`);
    else assert.equal(ticks.length, 1);
    const done = await twins(page);
    assert.equal(done.same, true);
    assert.equal(done.words, n);
    assert.deepEqual(done.paren, [String(n - 20), String(n - 19)], `${n} words: a direction at the end is dimmed`);
    assert.deepEqual(done.current, ['0']);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('a script opened while a long one\'s records are being made replaces it; closing the reader drops them', async () => {
  const { page, context } = await openWorkspace(browser, server);
  const { SLICED_WORDS } = await page.evaluate(async () => (await import('/js/reader/script-plan.js')));
  const a = distinctWords(SLICED_WORDS + 5000).map((w) => 'a' + w).join(' ');
  const b = distinctWords(SLICED_WORDS + 1000).map((w) => 'b' + w).join(' ');
  await page.evaluate(([ta, tb]) => {
    window.__KV_TEST__.openReader({ id: 'A', name: 'A', text: ta });
    window.__KV_TEST__.openReader({ id: 'B', name: 'B', text: tb });
  }, [a, b]);
  await allIn(page, SLICED_WORDS + 1000);
  for (let i = 0; i < 10; i++) await page.clock.runFor(100);
  const r = await page.evaluate(async () => {
    const sv = await import('/js/reader/script-view.js');
    return {
      item: sv.currentScript().item.id,
      foreign: [...window.__KV_TEST__.readerDoc.querySelectorAll('#scriptText span.w')].filter((e) => !e.textContent.startsWith('b')).length,
    };
  });
  assert.deepEqual(r, { item: 'B', foreign: 0 });
  const closed = await page.evaluate(async (ta) => {
    const t = await import('/js/reader/transport-view.js');
    window.__KV_TEST__.openReader({ id: 'A', name: 'A', text: ta });
    t.back();
    return (await import('/js/reader/window-view.js')).popupAlive();
  }, a);
  assert.equal(closed, false);
  for (let i = 0; i < 10; i++) await page.clock.runFor(100);
  const after = await page.evaluate(async () => (await import('/js/reader/script-view.js')).currentScript().words.length);
  assert.equal(after, 0, 'the records of a script whose reader closed are never put in');
  await context.close();
});
