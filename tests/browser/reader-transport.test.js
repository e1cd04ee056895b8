// Transport in Chromium with a paused clock: keys, nudge, modes, countdown, auto-scroll
// at the end of the script, the readout, Back during a recording and a game controller.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { signedOutApi, startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { currentWord, distinctWords, motion, openReader, openWorkspace, readUi, scrollReaches, scrollSettled, stubVoiceStart } from './reader/helpers.mjs';

let browser;
let server;
before(async () => ({ browser, server } = await startBrowserAndServer({ api: signedOutApi })));
after(() => stopBrowserAndServer(browser, server));

const TEXT = distinctWords(600).join(' ');
const ui = (page) => readUi(page, ['go', 'mic', 'running', 'cd', 'stats']);
const readerKey = (page, key) => page.frameLocator('#readerFrame').locator('body').press(key);

// Off mode, so only the keys move the reader: answers where it rests and the reader's height.
async function holdStill(page) {
  await page.evaluate(() => window.__KV_TEST__.setMode('off'));
  await page.clock.runFor(300);
  const top0 = (await motion(page)).top;
  const inner = await page.evaluate(() => window.__KV_TEST__.readerDoc.defaultView.innerHeight);
  return { top0, inner };
}

test('Space starts and pauses from the reader, not from a text field or a focused button', async () => {
  const { page, context } = await openWorkspace(browser, server);
  await openReader(page, { name: 'K', text: TEXT });
  await stubVoiceStart(page);
  await readerKey(page, 'Space');
  assert.equal((await ui(page)).running, true);
  assert.equal((await ui(page)).go, 'Pause');
  await readerKey(page, 'Space');
  assert.deepEqual([(await ui(page)).running, (await ui(page)).go, (await ui(page)).mic], [false, 'Listen', 'standby']);
  await page.evaluate(() => {
    const i = document.createElement('input');
    i.id = 'probeInput';
    document.querySelector('.tp-main').append(i);
  });
  await page.focus('#probeInput');
  await page.keyboard.press('Space');
  assert.equal((await ui(page)).running, false, 'Space typed in a text field');
  await page.focus('#restartBtn');
  await page.keyboard.press('Space');
  assert.equal((await ui(page)).running, false, 'Space on a focused button');
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Space');
  assert.equal((await ui(page)).running, true, 'Space in the workspace');
  await context.close();
});

test('after a slider was used, Space and PageDown still reach the reader (clickers, foot pedals)', async () => {
  const { page, context } = await openWorkspace(browser, server);
  await openReader(page, { name: 'K', text: TEXT });
  await stubVoiceStart(page);
  const keyOn = (id, key, code) => page.evaluate(([i, k, c]) => {
    document.getElementById(i).dispatchEvent(new KeyboardEvent('keydown', { key: k, code: c, bubbles: true, cancelable: true }));
  }, [id, key, code]);
  for (const id of ['speedCtl', 'fsCtl']) {
    await keyOn(id, ' ', 'Space');
    assert.equal((await ui(page)).running, true, `Space after ${id}`);
    await keyOn(id, ' ', 'Space');
    assert.equal((await ui(page)).running, false, `Space again after ${id}`);
  }
  const { top0, inner } = await holdStill(page);
  await keyOn('speedCtl', 'PageDown', 'PageDown');
  assert.ok((await scrollReaches(page, top0 + 0.8 * inner)) > top0, 'PageDown after the speed slider nudges the reader');
  await context.close();
});

test('nudge, Home, text size, R and Escape', async () => {
  const { page, context } = await openWorkspace(browser, server);
  await openReader(page, { name: 'K', text: TEXT });
  const { top0, inner } = await holdStill(page);
  await readerKey(page, 'PageDown');
  const top1 = await scrollReaches(page, top0 + 0.8 * inner);
  assert.ok(Math.abs(top1 - top0 - 0.8 * inner) <= 2, `nudged by ${top1 - top0} of ${inner}`);
  await page.clock.runFor(500);
  const anchored = (await motion(page)).currentIdx;
  assert.ok(anchored > 0, 'the word at the eye line became current after the scroll stopped');
  await readerKey(page, 'PageUp');
  assert.ok(Math.abs((await scrollReaches(page, top0)) - top0) <= 2);

  const fs0 = await page.$eval('#fsCtl', (e) => Number(e.value));
  await readerKey(page, 'ArrowUp');
  assert.equal(await page.$eval('#fsCtl', (e) => Number(e.value)), fs0 + 2);
  await readerKey(page, 'ArrowDown');
  assert.equal(await page.$eval('#fsCtl', (e) => Number(e.value)), fs0);

  await page.frameLocator('#readerFrame').locator('[data-i="40"]').click();
  await page.evaluate(() => { window.__KV_TEST__.readerDoc.getElementById('scrollArea').scrollTop = 0; });
  await page.clock.runFor(100);
  await readerKey(page, 'r');
  const m = await motion(page, 40);
  assert.equal(m.currentIdx, 40, 'R without a candidate keeps the current word');
  assert.ok(Math.abs(m.wordTop - m.eyeY) <= 1, 'and places it at the eye line');

  await readerKey(page, 'Home');
  await page.clock.runFor(100);
  assert.equal((await currentWord(page)).reader, '0');
  assert.equal((await motion(page)).top, 0);

  await page.click('#focusBtn');
  assert.equal(await page.$eval('#focusBtn', (b) => [b.textContent, b.getAttribute('aria-pressed')].join()), 'Exit focus,true');
  await readerKey(page, 'Escape');
  assert.equal(await page.evaluate(() => document.body.classList.contains('focus-workspace')), false);
  await readerKey(page, 'Escape');
  const closed = await page.evaluate(() => ({
    frame: Boolean(document.getElementById('readerFrame')),
    active: document.getElementById('controlView').classList.contains('active'),
  }));
  assert.deepEqual(closed, { frame: false, active: false });
  await context.close();
});

test('a nudge right after a jump still makes the word where it stops current', async () => {
  const { page, context } = await openWorkspace(browser, server);
  await openReader(page, { name: 'K', text: TEXT });
  const { inner } = await holdStill(page);
  // Home jumps to the start, and the page's own scroll holds re-anchoring for a while.
  await readerKey(page, 'Home');
  const start = (await motion(page)).top;
  await readerKey(page, 'PageDown');
  await scrollReaches(page, start + 0.8 * inner);
  await page.clock.runFor(500);
  assert.ok((await motion(page)).currentIdx > 0, 'the nudge re-anchored where it stopped');
  await context.close();
});

test('modes: the mode segment stops a session and shows only its own controls', async () => {
  const { page, context } = await openWorkspace(browser, server);
  await openReader(page, { name: 'M', text: TEXT });
  await stubVoiceStart(page);
  await page.click('#goBtn');
  assert.equal((await ui(page)).running, true);
  await page.evaluate(() => document.querySelector('#modeSeg [data-mode="auto"]').click());
  const r = await page.evaluate(() => ({
    on: [...document.querySelectorAll('#modeSeg button.on')].map((b) => b.dataset.mode),
    modeHidden: document.getElementById('transportProMode').hidden,
    speedHidden: document.getElementById('speedCtl').closest('[data-modes]').hidden,
    go: document.getElementById('goBtn').textContent,
  }));
  assert.deepEqual(r, { on: ['auto'], modeHidden: true, speedHidden: false, go: 'Play' });
  assert.equal((await ui(page)).running, false);
  await page.evaluate(() => document.querySelector('#modeSeg [data-mode="off"]').click());
  assert.deepEqual(await page.$eval('#goBtn', (b) => [b.textContent, b.disabled]), ['Manual', true]);
  await context.close();
});

test('the countdown counts whole seconds and Go cancels it', async () => {
  const { page, context } = await openWorkspace(browser, server, { settings: { cueSecs: 3 } });
  await openReader(page, { name: 'C', text: TEXT });
  await page.evaluate(() => window.__KV_TEST__.setMode('auto'));
  await page.click('#goBtn');
  let s = await ui(page);
  assert.deepEqual([s.go, s.cd, s.running], ['Cancel countdown', ['flex', '3'], false]);
  await page.clock.runFor(1000);
  assert.deepEqual((await ui(page)).cd, ['flex', '2']);
  await page.click('#goBtn');
  s = await ui(page);
  assert.deepEqual([s.go, s.cd[0], s.running], ['Play', 'none', false]);
  await page.clock.runFor(5000);
  assert.equal((await ui(page)).running, false, 'a cancelled countdown never starts');

  await page.click('#goBtn');
  await page.clock.runFor(2990);
  assert.equal((await ui(page)).running, false);
  await page.clock.runFor(20);
  s = await ui(page);
  assert.deepEqual([s.running, s.go, s.mic, s.cd[0]], [true, 'Pause', 'rolling', 'none']);
  await context.close();
});

// What an Auto run has left to scroll: until the last word reaches the eye line.
const rollLeft = (page) => page.evaluate(() => {
  const T = window.__KV_TEST__;
  const area = T.readerDoc.getElementById('scrollArea');
  const spans = T.readerDoc.querySelectorAll('#scriptText .w[data-i]');
  const lastTop = spans[spans.length - 1].getBoundingClientRect().top;
  return Math.min(area.scrollHeight - area.clientHeight - area.scrollTop, lastTop - T.motion().eyeY);
});

test('auto-scroll stops at the end, or loops to the first word', async () => {
  const short = distinctWords(120).join(' ');
  for (const loop of [false, true]) {
    const { page, context } = await openWorkspace(browser, server, { settings: { speed: 300, loop } });
    await openReader(page, { name: 'A', text: short });
    await page.evaluate(() => window.__KV_TEST__.setMode('auto'));
    const range = await rollLeft(page);
    await page.click('#goBtn');
    await page.clock.runFor(Math.ceil((range / 300) * 1000 * 0.5));
    const mid = await motion(page);
    assert.ok(mid.currentIdx > 0, 'the word at the eye line follows the scroll');
    assert.ok(Math.abs(mid.top - range * 0.5) < 40, `half way: ${mid.top} of ${range}`);
    const s = await ui(page);
    assert.match(s.stats[2], /^Left0:0\d$/);
    await page.clock.runFor(Math.ceil((range / 300) * 1000 * 0.5) + 200);
    const end = await motion(page);
    if (loop) {
      assert.equal(end.running, true);
      assert.ok(end.top < range * 0.5, `back near the top: ${end.top}`);
    } else {
      assert.equal(end.running, false);
      assert.equal((await ui(page)).go, 'Play');
      assert.ok(end.top >= range - 2, `ended at ${end.top} of ${range}`);
      assert.ok(Math.abs(end.wordTop - end.eyeY) <= 4, `the last word ends ${end.wordTop - end.eyeY} px from the eye line`);
    }
    await context.close();
  }
});

// Every workspace frame from now on: how far the reader's current word is from its eye line
// (in the reader's line heights) and, popped out, the workspace copy's from its own (in its).
const recordEyeline = (page) => page.evaluate(() => {
  window.eyeRecord = [];
  const frame = () => {
    const doc = window.__KV_TEST__.readerDoc;
    const cur = doc && doc.querySelector('#scriptText .w.current');
    if (cur) {
      const r = cur.getBoundingClientRect();
      const lh = (el) => parseFloat(getComputedStyle(el.closest('#scriptText, #previewText')).lineHeight);
      const row = { idx: Number(cur.dataset.i), reader: (r.top - window.__KV_TEST__.motion().eyeY) / lh(cur) };
      const copy = document.querySelector('#previewText .w.current');
      const pv = document.getElementById('preview');
      const line = document.getElementById('pvEyeline');
      if (copy && pv && line && document.getElementById('controlView').classList.contains('popped-out')) {
        const c = copy.getBoundingClientRect();
        row.copy = (c.top - pv.getBoundingClientRect().top - line.offsetTop) / lh(copy);
      }
      window.eyeRecord.push(row);
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
});

// Each window keeps a clock of its own, and one runFor lets each run its share whenever it gets
// the processor: on a loaded machine the popped-out reader sat a whole second behind the
// workspace and then caught up between two of its frames, a gap two windows on one real clock
// never have. Frame-long steps keep the windows within a frame of each other, so the copy in
// the workspace is looked at beside the reader at the same moment.
const FRAME_MS = 16;
async function runWindowsTogether(page, ms) {
  for (let done = 0; done < ms; done += FRAME_MS) await page.clock.runFor(Math.min(FRAME_MS, ms - done));
}

test('auto-scroll keeps the highlighted word on the eye line to the last word, inline and popped out with the workspace copy', async () => {
  const words = distinctWords(300);
  const text = words.map((w, i) => (i % 40 === 39 ? `${w}.\n\n` : `${w} `)).join('');
  for (const [where, timed] of [['inline', { speed: 150 }], ['window', { timedOn: true, timedSecs: 40 }]]) {
    const { page, context } = await openWorkspace(browser, server, { settings: timed });
    if (where === 'window') {
      await page.evaluate(() => window.__KV_TEST__.setReaderMode('window'));
      const overlayPage = context.waitForEvent('page');
      await openReader(page, { name: 'E', text });
      await overlayPage;
    } else {
      await openReader(page, { name: 'E', text });
    }
    await page.evaluate(() => window.__KV_TEST__.setMode('auto'));
    await page.click('#goBtn');
    await page.clock.runFor(1500);
    await recordEyeline(page);
    // Inline, only the reader's own frames move what is recorded.
    const run = where === 'window' ? runWindowsTogether : (p, ms) => p.clock.runFor(ms);
    for (let k = 0; k < 60 && (await motion(page)).running; k++) await run(page, 1000);
    const end = await motion(page);
    assert.equal(end.running, false, `${where}: the run has ended`);
    await run(page, 1500);
    const rows = await page.evaluate(() => window.eyeRecord);
    const worst = (key) => rows.reduce((a, r) => (Math.abs(r[key]) > Math.abs(a[key]) ? r : a), rows[0]);
    // The line being read is the one nearest the eye line: within half a line, or half the
    // space between two paragraphs, and a little for the roll between two looks.
    const reader = worst('reader');
    assert.ok(Math.abs(reader.reader) <= 0.9, `${where}: word ${reader.idx} sits ${reader.reader.toFixed(2)} lines from the reader's eye line`);
    const last = rows.at(-1);
    assert.equal(last.idx, words.length - 1, `${where}: the last word is highlighted at the end`);
    assert.ok(Math.abs(last.reader) <= 0.1, `${where}: the last word ends ${last.reader.toFixed(2)} lines from the eye line`);
    if (where === 'window') {
      const copy = worst('copy');
      // The copy shows the word as far from its line as the reader does, scaled to its text size;
      // its lines sit closer together, so that is up to a line of its own.
      assert.ok(Math.abs(copy.copy) <= 1, `the copy shows word ${copy.idx} ${copy.copy.toFixed(2)} of its lines from its eye line`);
      assert.ok(Math.abs(last.copy) <= 0.1, `the copy ends ${last.copy.toFixed(2)} lines from its eye line`);
    }
    await context.close();
  }
});

test('a resumed timed run finishes on the chosen schedule', async () => {
  const { page, context } = await openWorkspace(browser, server, { settings: { timedOn: true, timedSecs: 40 } });
  await openReader(page, { name: 'T', text: TEXT });
  await page.evaluate(() => window.__KV_TEST__.setMode('auto'));
  const range = await rollLeft(page);
  await page.click('#goBtn');
  const speed0 = await page.evaluate(() => window.__KV_TEST__.settings.speed);
  assert.ok(Math.abs(speed0 - range / 40) <= 2, `${speed0} px/s for ${range} px in 40 s`);
  await page.clock.runFor(20000);
  await page.click('#goBtn');
  await page.click('#goBtn');
  const speed1 = await page.evaluate(() => window.__KV_TEST__.settings.speed);
  assert.ok(Math.abs(speed1 - speed0) <= 1, `resumed at ${speed1} px/s, first run ${speed0} px/s`);
  assert.equal(await page.$eval('#speedOut', (e) => e.textContent), `${speed1} px/s`);
  await context.close();
});

test('a timed run ends on time on the last word, and the speed field shows what its label says', async () => {
  const { page, context } = await openWorkspace(browser, server, { settings: { timedOn: true, timedSecs: 20 } });
  const n = 120;
  await openReader(page, { name: 'T', text: distinctWords(n).join(' ') });
  await page.evaluate(() => window.__KV_TEST__.setMode('auto'));
  await page.click('#goBtn');
  const speed = () => page.evaluate(() => [document.getElementById('speedCtl').value, document.getElementById('speedCtlNumber').value,
    document.getElementById('speedOut').textContent, String(window.__KV_TEST__.settings.speed)]);
  const [slider, field, label, set] = await speed();
  assert.deepEqual([field, label], [slider, `${set} px/s`], 'the field beside the slider shows the timed speed');
  assert.notEqual(set, '60', 'the timed speed is not the default one');
  for (let k = 0; k < 25; k++) await page.clock.runFor(1000);
  const end = await motion(page);
  assert.equal(end.running, false, 'the run has stopped');
  assert.match((await ui(page)).stats[0], /^Time00:(19|20|21)$/, 'on time');
  assert.equal(end.currentIdx, n - 1, 'the highlight is on the last word');
  assert.equal(await page.$eval('#progressPct', (e) => e.textContent), `${Math.round((100 * (n - 1)) / n)}%`);
  await context.close();
});

test('a timed Play after a voice run or a hand scroll gets the whole duration for what is left', async () => {
  const { page, context } = await openWorkspace(browser, server, { settings: { timedOn: true, timedSecs: 40 } });
  await openReader(page, { name: 'T', text: TEXT });
  await stubVoiceStart(page);
  const left = () => rollLeft(page);
  const speed = () => page.evaluate(() => window.__KV_TEST__.settings.speed);
  // Thirty seconds of voice, then Play in Auto mode.
  await page.click('#goBtn');
  await page.clock.runFor(30000);
  await page.click('#goBtn');
  await page.evaluate(() => window.__KV_TEST__.setMode('auto'));
  let rest = await left();
  await page.click('#goBtn');
  let s = await speed();
  assert.ok(Math.abs(s - rest / 40) <= 2, `after a voice run: ${s} px/s for ${rest} px in 40 s`);
  // Twenty seconds of the timed run, a hand scroll, a pause, then Play again.
  await page.clock.runFor(20000);
  await page.evaluate(() => { window.__KV_TEST__.readerDoc.getElementById('scrollArea').scrollTop -= 300; });
  await page.clock.runFor(100);
  await page.click('#goBtn');
  rest = await left();
  await page.click('#goBtn');
  s = await speed();
  assert.ok(Math.abs(s - rest / 40) <= 2, `after a hand scroll: ${s} px/s for ${rest} px in 40 s`);
  await context.close();
});

test('] and [ on a script without headings say why nothing moves', async () => {
  const { page, context } = await openWorkspace(browser, server);
  await openReader(page, { name: 'Flat', text: TEXT });
  await page.evaluate(() => window.__KV_TEST__.setMode('off'));
  const before = await motion(page);
  for (const key of [']', '[']) {
    await page.evaluate(() => { document.getElementById('note').textContent = ''; });
    await readerKey(page, key);
    const note = await page.evaluate(() => [document.getElementById('note').textContent, document.getElementById('note').hidden]);
    assert.deepEqual(note, ['This script has no headings to jump between. Add headings in the editor to make cue points.', false], key);
  }
  assert.equal((await motion(page)).currentIdx, before.currentIdx);
  await context.close();
});

test('the current word stays at the eye line through text size, line height, width and window size changes', async () => {
  const { page, context } = await openWorkspace(browser, server);
  await openReader(page, { name: 'Size', text: TEXT });
  await page.evaluate(() => window.__KV_TEST__.setMode('off'));
  await page.frameLocator('#readerFrame').locator('[data-i="120"]').click();
  await scrollSettled(page);
  await page.clock.runFor(1000);
  // The re-anchoring follows the browser's own layout pass, which comes on real time: the page
  // clock moves on in small steps until the word is back at the eye line, or up to 5 s of it.
  const atEye = async (what) => {
    let m;
    for (let step = 0; step < 100; step++) {
      await page.clock.runFor(50);
      m = await motion(page, 120);
      if (Math.abs(m.wordTop - m.eyeY) <= 2) break;
    }
    assert.equal(m.currentIdx, 120, `${what}: the current word`);
    assert.ok(Math.abs(m.wordTop - m.eyeY) <= 2, `${what}: word at ${m.wordTop}, eye line at ${m.eyeY}`);
  };
  await atEye('before');
  for (let k = 0; k < 3; k++) await readerKey(page, 'ArrowUp');
  await atEye('three times Up');
  await readerKey(page, 'ArrowDown');
  await atEye('Down');
  const slide = (id, value) => page.evaluate(([i, v]) => {
    const el = document.getElementById(i);
    el.value = String(v);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, [id, value]);
  await slide('lhCtl', 2.1);
  await atEye('line height');
  await slide('mxCtl', 20);
  await atEye('width');
  await page.setViewportSize({ width: 900, height: 700 });
  await atEye('window size');
  await context.close();
});

test('popped out, the workspace copy shows the current word at its own eye line', async () => {
  const { page, context } = await openWorkspace(browser, server);
  await page.evaluate(() => window.__KV_TEST__.setReaderMode('window'));
  const overlayPage = context.waitForEvent('page');
  await openReader(page, { name: 'Copy', text: TEXT });
  await overlayPage;
  await page.evaluate(() => window.__KV_TEST__.setMode('off'));
  const copyOffset = () => page.evaluate(() => {
    const cur = document.querySelector('#previewText .w.current');
    // The eye line is where the line is placed; it is drawn a little above, clear of the letters.
    const line = document.getElementById('pvEyeline');
    const eye = document.getElementById('preview').getBoundingClientRect().top + line.offsetTop;
    return { idx: cur && cur.dataset.i, off: cur.getBoundingClientRect().top - eye };
  });
  for (const i of [150, 420, 60]) {
    await page.$eval(`#previewText [data-i="${i}"]`, (el) => el.click());
    await scrollSettled(page);
    await page.clock.runFor(3000);
    const c = await copyOffset();
    assert.equal(c.idx, String(i));
    assert.ok(Math.abs(c.off) <= 4, `word ${i} sits ${c.off} px from the copy's eye line`);
  }
  await context.close();
});

test('the overlay window closed by the user mid-session: the reader comes back inline on the same word and the session goes on there', async () => {
  for (const mode of ['voice', 'auto']) {
    const { page, context } = await openWorkspace(browser, server, { settings: { speed: 60, cueSecs: 0 } });
    await page.evaluate(() => window.__KV_TEST__.setReaderMode('window'));
    const overlayPage = context.waitForEvent('page');
    await openReader(page, { name: 'Away', text: TEXT });
    const win = await overlayPage;
    await page.evaluate(() => { window.__voiceStops = 0; });
    await page.evaluate(async () => {
      const t = await import('/js/reader/transport-view.js');
      const cd = await import('/js/reader/countdown-view.js');
      const { control: voiceControl } = (await import('/js/main.js')).voice;
      Object.assign(voiceControl, { start: () => cd.withCue(() => t.beginRun('listening')), connecting: () => false, stop: () => { window.__voiceStops++; } });
    });
    await page.evaluate((m) => window.__KV_TEST__.setMode(m), mode);
    await page.evaluate(() => { window.__voiceStops = 0; });
    await page.click('#goBtn');
    await page.clock.runFor(2000);
    const before = await ui(page);
    assert.deepEqual([before.running, before.go], [true, 'Pause'], mode);
    const at = (await motion(page)).currentIdx;
    // What the desktop does when its overlay window is closed: the window is gone, then Read here.
    await win.close();
    await page.click('#reopenBtn');
    await page.clock.runFor(100);
    const inline = await page.evaluate(() => ({
      inline: Boolean(document.getElementById('readerFrame')),
      button: document.getElementById('reopenBtn').textContent,
      stops: window.__voiceStops,
    }));
    assert.deepEqual(inline, { inline: true, button: 'Pop out', stops: 0 }, `${mode}: the voice engine is not stopped`);
    const after = await ui(page);
    assert.deepEqual([after.running, after.go, after.mic], [true, 'Pause', mode === 'auto' ? 'rolling' : 'listening'], mode);
    const m0 = await motion(page);
    if (mode === 'voice') assert.equal(m0.currentIdx, at, 'the same word');
    else assert.ok(Math.abs(m0.currentIdx - at) <= 2, `about the same word: ${m0.currentIdx} after ${at}`);
    if (mode === 'auto') {
      await page.clock.runFor(3000);
      const m1 = await motion(page);
      assert.ok(m1.top > m0.top + 60, `Auto scrolling goes on inline: ${m0.top} → ${m1.top}`);
    }
    await context.close();
  }
});

test('the readout shows time, spoken words per minute and time left', async () => {
  const { page, context } = await openWorkspace(browser, server);
  const words = distinctWords(300);
  // A 20-word stage direction after the first 12 words: read past, never spoken.
  const script = [...words.slice(0, 12), '(' + words[200], ...words.slice(201, 219), words[219] + ')', ...words.slice(12, 120)];
  await openReader(page, { name: 'R', text: script.join(' ') });
  await stubVoiceStart(page);
  await page.click('#goBtn');
  await page.clock.runFor(2000);
  const first = (await ui(page)).stats;
  assert.match(first[0], /^Time00:0[12]$/);
  assert.deepEqual(first.slice(1), ['WPM—', 'Left—']);
  for (let k = 0; k < 36; k += 3) {
    await page.evaluate((w) => window.__KV_TEST__.advance(w), words.slice(k, k + 3));
    await page.clock.runFor(1000);
  }
  const s = (await ui(page)).stats;
  assert.match(s[0], /^Time00:1[34]$/);
  const wpm = Number(s[1].slice(3));
  assert.ok(wpm >= 160 && wpm <= 200, `three spoken words a second read as ${wpm} per minute`);
  assert.match(s[2], /^Left0:[23]\d$/);
  await page.click('#goBtn');
  await page.clock.runFor(2000);
  const paused = (await ui(page)).stats[0];
  assert.match(paused, /^Time00:1[34]$/);
  await page.clock.runFor(5000);
  assert.equal((await ui(page)).stats[0], paused, 'a pause keeps the session time');
  await context.close();
});

test('Back is refused while a recording is busy', async () => {
  const { page, context } = await openWorkspace(browser, server);
  await openReader(page, { name: 'B', text: TEXT });
  await page.evaluate(async () => {
    const { recordingControl } = await import('/js/recording/recording-section-view.js');
    window.__busy = true;
    Object.assign(recordingControl, { busy: () => window.__busy });
  });
  await page.click('#backBtn');
  const r = await page.evaluate(() => ({
    open: Boolean(document.getElementById('readerFrame')),
    note: document.getElementById('note').textContent,
    bad: document.getElementById('note').classList.contains('bad'),
  }));
  assert.deepEqual(r, { open: true, note: 'Stop and save your recording before leaving the reader.', bad: true });
  await page.evaluate(() => { window.__busy = false; });
  const opened = page.evaluate(() => new Promise((res) => window.addEventListener('kv-library-open', () => res(true), { once: true })));
  await page.click('#backBtn');
  assert.equal(await opened, true);
  assert.equal(await page.evaluate(() => Boolean(document.getElementById('readerFrame'))), false);
  await context.close();
});

test('a game controller presses Go once per press, nudges and jumps cues', async () => {
  const init = `(() => {
    const buttons = Array.from({ length: 17 }, () => ({ pressed: false, value: 0 }));
    window.__pad = { id: 'Test Pad with a rather long identifier string (STANDARD GAMEPAD)', index: 0, connected: true, mapping: 'standard', buttons, axes: [0, 0, 0, 0] };
    window.__padOn = false;
    navigator.getGamepads = () => [window.__padOn ? window.__pad : null, null, null, null];
  })();`;
  const { page, context } = await openWorkspace(browser, server, { settings: { gamepad: true }, init });
  assert.equal(await page.$eval('#padStatus', (e) => e.textContent), 'No controller detected — press a button on it to wake it up.');
  await openReader(page, { name: 'G', rich: '<h1>One</h1><p>' + TEXT + '</p><h2>Two</h2><p>end words</p>' });
  await stubVoiceStart(page);
  await page.evaluate(() => { window.__padOn = true; window.dispatchEvent(new Event('gamepadconnected')); });
  assert.equal(await page.$eval('#padStatus', (e) => e.textContent), 'Connected: ' + 'Test Pad with a rather long identifier string'.slice(0, 40));
  const press = async (i, frames = 5) => {
    await page.evaluate((b) => { window.__pad.buttons[b].pressed = true; }, i);
    await page.clock.runFor(frames * 17);
    await page.evaluate((b) => { window.__pad.buttons[b].pressed = false; }, i);
    await page.clock.runFor(50);
  };
  await press(0, 20);
  assert.equal((await ui(page)).running, true, 'held for 20 frames: Go once');
  await press(2);
  assert.equal((await ui(page)).running, false);
  await page.evaluate(() => window.__KV_TEST__.setMode('off'));
  await press(5);
  assert.equal(await page.evaluate(() => window.__KV_TEST__.state().currentRaw), 'Two');
  await press(4);
  assert.equal(await page.evaluate(() => window.__KV_TEST__.state().currentRaw), 'One');
  // The jump back to "One" is a smooth scroll of the browser's own, on real time.
  const t0 = await scrollSettled(page);
  const inner = await page.evaluate(() => window.__KV_TEST__.readerDoc.defaultView.innerHeight);
  await press(13);
  assert.ok((await scrollReaches(page, t0 + 0.8 * inner)) > t0 + 100, 'button 13 nudges forwards');
  await context.close();
});
