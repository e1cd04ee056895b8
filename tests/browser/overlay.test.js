// The overlay window in Chromium: the workspace's hidden prompter viewport (desktop layer) and
// the overlay window's page, joined by a stand-in framework that carries their events.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBrowserAndServer, stopBrowserAndServer } from './lib/server.mjs';
import { openTwoWindows } from './lib/two-windows.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const MAIN = '/tests/browser/fixtures/overlay-main.html';

let server, browser;
before(async () => {
  ({ browser, server } = await startBrowserAndServer({ root: REPO }));
});
after(() => stopBrowserAndServer(browser, server));

async function poppedOut(words = 40) {
  const w = await openTwoWindows(browser, server.url, { mainPath: MAIN });
  assert.equal(await w.main.evaluate(() => window.openReader()), 'boolean');
  await w.main.evaluate((n) => window.buildWords(n), words);
  await w.settle();
  return w;
}

test('popping out brings the overlay window to the front with the keyboard and mirrors doc, then style, then frame', async () => {
  const w = await poppedOut(40);
  try {
    assert.deepEqual(await w.calls(w.main, 'overlay_show'), [['overlay_show', { focus: true }]]);
    await w.main.evaluate(() => {
      window.pwin.document.documentElement.style.setProperty('--fs', '60px');
      window.pwin.document.body.className = 'mirror';
      window.setCurrent(3);
    });
    await w.main.clock.runFor(40);
    await w.settle();
    const names = w.events('overlay').map((e) => e.event);
    const lastDoc = names.lastIndexOf('kv:doc');
    assert.ok(lastDoc >= 0, names.join());
    assert.equal(names[lastDoc + 1], 'kv:style');
    assert.ok(names.slice(lastDoc + 2).includes('kv:frame'), names.join());
    assert.ok(names.every((n) => ['kv:doc', 'kv:style', 'kv:frame', 'kv:cd'].includes(n)), names.join());
    const frame = w.events('overlay', 'kv:frame').at(-1).payload;
    assert.deepEqual(frame, { top: 0, idx: 3 });
    const shown = await w.overlay.evaluate(() => ({
      spans: document.querySelectorAll('#scriptText span.w[data-i]').length,
      current: [...document.querySelectorAll('.w.current')].map((s) => s.dataset.i),
      spoken: document.querySelectorAll('.w.spoken').length,
      body: document.body.className,
      idle: getComputedStyle(document.getElementById('kv-idle')).display,
      fs: document.documentElement.style.getPropertyValue('--fs'),
    }));
    assert.deepEqual(shown, { spans: 40, current: ['3'], spoken: 3, body: 'mirror kv-live kv-nocam', idle: 'none', fs: '60px' });
    // Word highlights ride the frame channel only: no style or doc for a highlight change.
    const before = w.events('overlay').length;
    await w.main.evaluate(() => window.setCurrent(4));
    await w.main.clock.runFor(20);
    await w.settle();
    assert.deepEqual(w.events('overlay').slice(before).map((e) => [e.event, e.payload]), [['kv:frame', { top: 0, idx: 4 }]]);
    assert.deepEqual(w.errors, []);
  } finally {
    await w.close();
  }
});

test('the overlay window wraps its lines where the viewport it mirrors does: the text settings on the script travel too', async () => {
  const w = await poppedOut(300);
  try {
    const layout = (page, inViewport) => page.evaluate((viewportDoc) => {
      const d = viewportDoc ? window.pwin.document : document;
      const t = d.getElementById('scriptText');
      const cs = d.defaultView.getComputedStyle(t);
      return {
        style: [cs.letterSpacing, cs.wordSpacing, cs.textAlign, cs.fontWeight],
        tops: [50, 150, 299].map((i) => Math.round(t.querySelector(`[data-i="${i}"]`).offsetTop)),
      };
    }, inViewport);
    // What the settings put on the script in the viewport: none of it is the style sheet's own.
    await w.main.evaluate(() => Object.assign(window.pwin.document.getElementById('scriptText').style, {
      letterSpacing: '1px', wordSpacing: '6px', textAlign: 'center', fontWeight: '700',
    }));
    await w.main.clock.runFor(40);
    await w.settle();
    const viewport = await layout(w.main, true);
    assert.deepEqual(viewport.style, ['1px', '6px', 'center', '700']);
    assert.deepEqual(await layout(w.overlay, false), viewport);
  } finally {
    await w.close();
  }
});

test('a script read to its end shows every word spoken in the overlay window', async () => {
  const w = await poppedOut(40);
  try {
    await w.main.evaluate(() => window.setCurrent(38));
    await w.main.clock.runFor(20);
    await w.settle();
    // Past the last word: every word spoken, none current.
    await w.main.evaluate(() => window.setCurrent(40));
    await w.main.clock.runFor(20);
    await w.settle();
    assert.deepEqual(w.events('overlay', 'kv:frame').at(-1).payload, { top: 0, idx: 40 });
    const shown = await w.overlay.evaluate(() => ({
      current: document.querySelectorAll('.w.current').length,
      spoken: document.querySelectorAll('.w.spoken').length,
    }));
    assert.deepEqual(shown, { current: 0, spoken: 40 });
  } finally {
    await w.close();
  }
});

test('a frame after the current word steps on, crosses a paragraph, skips a few words or ends the script searches none of its words', async () => {
  const w = await poppedOut(40);
  try {
    // Words 20 on in a paragraph of their own, then the current word found once.
    await w.main.evaluate(() => {
      const d = window.pwin.document;
      const p = d.createElement('p');
      p.append(...[...d.querySelectorAll('.w')].slice(20));
      d.getElementById('scriptText').append(p);
      window.setCurrent(3);
    });
    await runClock(w, 100);
    await w.until(() => w.events('overlay', 'kv:frame').at(-1)?.payload.idx === 3, 'the first word mirrored');
    // Every look-up inside the script from here on is counted.
    await w.main.evaluate(() => {
      const text = window.pwin.document.getElementById('scriptText');
      const proto = text.ownerDocument.defaultView.Element.prototype;
      window.seen.searches = [];
      for (const name of ['querySelector', 'querySelectorAll', 'getElementsByClassName', 'getElementsByTagName']) {
        const original = proto[name];
        proto[name] = function (...args) {
          if (text.contains(this)) window.seen.searches.push(`${name}(${args.join()})`);
          return original.apply(this, args);
        };
      }
    });
    for (const idx of [4, 5, 19, 20, 21, 30, 39, 40]) {
      await w.main.evaluate((i) => window.setCurrent(i), idx);
      await runClock(w, 100);
      await w.until(() => w.events('overlay', 'kv:frame').at(-1)?.payload.idx === idx, `word ${idx} mirrored`);
    }
    // The finished script scrolled on: its frames still search nothing.
    for (let k = 1; k <= 3; k++) {
      await w.main.evaluate(() => { window.pwin.document.getElementById('scrollArea').scrollTop += 7; });
      await runClock(w, 100);
    }
    assert.deepEqual(w.events('overlay', 'kv:frame').at(-1).payload.idx, 40);
    assert.deepEqual(await w.main.evaluate(() => window.seen.searches), []);
    // A jump back is found by one search.
    await w.main.evaluate(() => window.setCurrent(2));
    await runClock(w, 100);
    await w.until(() => w.events('overlay', 'kv:frame').at(-1)?.payload.idx === 2, 'the jump back mirrored');
    await runClock(w, 300);
    assert.deepEqual(await w.main.evaluate(() => window.seen.searches), ['querySelector(.w.current[data-i])']);
    assert.deepEqual(w.errors, []);
  } finally {
    await w.close();
  }
});

test('the overlay window\'s ticks drive the prompter; after 150 ms without one the workspace\'s frames do', async () => {
  const w = await poppedOut(400);
  try {
    await w.main.evaluate(() => window.startSteps());
    // Ticks of the overlay window: every one runs the queued step, mirrored on the same beat.
    const steps0 = await w.main.evaluate(() => window.seen.steps);
    const ticks0 = w.events('main', 'kv:overlay-tick').length;
    for (let i = 0; i < 3; i++) {
      await w.overlay.clock.runFor(16);
      await w.settle();
    }
    const ticks = w.events('main', 'kv:overlay-tick').length - ticks0;
    const steps = await w.main.evaluate(() => window.seen.steps);
    assert.ok(ticks >= 3 && steps - steps0 >= ticks, `ticks ${ticks}, steps ${steps - steps0}`);
    assert.equal(w.events('overlay', 'kv:frame').at(-1).payload.top, 5 * steps);
    // The overlay window hidden: its ticks stop. Within 150 ms nothing moves, then the
    // workspace's own frames take over.
    w.block('kv:overlay-tick');
    const held = await w.main.evaluate(() => window.seen.steps);
    await w.main.clock.runFor(140);
    assert.equal(await w.main.evaluate(() => window.seen.steps), held);
    await w.main.clock.runFor(200);
    assert.ok(await w.main.evaluate(() => window.seen.steps) > held + 5);
    assert.deepEqual(w.errors, []);
  } finally {
    await w.close();
  }
});

// Counts the animation frames a page asks for from now on.
const countFrames = (page) => page.evaluate(() => {
  window.__frames = 0;
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => { window.__frames += 1; return raf(cb); };
});
const framesAsked = (page) => page.evaluate(() => window.__frames);

async function runClock(w, ms) {
  for (let t = 0; t < ms; t += 100) {
    await w.main.clock.runFor(100);
    await w.settle();
  }
}

test('at rest neither window runs frames; a step waiting on the prompter\'s clock brings the ticks back for a while', async () => {
  const w = await poppedOut(40);
  try {
    await w.main.evaluate(() => window.setCurrent(3));
    await runClock(w, 2000);
    await countFrames(w.main);
    await countFrames(w.overlay);
    const ticks0 = w.events('main', 'kv:overlay-tick').length;
    await runClock(w, 1000);
    assert.deepEqual([await framesAsked(w.main), await framesAsked(w.overlay), w.events('main', 'kv:overlay-tick').length - ticks0], [0, 0, 0],
      'frames asked by the workspace and the overlay window, and ticks sent, in a second at rest');
    // A word read or a scroll in the viewport is still mirrored at once.
    await w.main.evaluate(() => window.setCurrent(4));
    await runClock(w, 100);
    await w.until(() => w.events('overlay', 'kv:frame').at(-1)?.payload.idx === 4, 'the new word mirrored');
    // A step queued on the reader's frames: the overlay window ticks again and runs it.
    await w.main.evaluate(() => window.pwin.requestAnimationFrame(() => { window.seen.steps += 1; }));
    await runClock(w, 100);
    await w.until(() => w.events('main', 'kv:overlay-tick').length > ticks0, 'a tick once the prompter waits on one');
    assert.equal(await w.main.evaluate(() => window.seen.steps), 1);
    // With nothing more waiting the ticks stop again.
    await runClock(w, 1500);
    const ticks1 = w.events('main', 'kv:overlay-tick').length;
    await runClock(w, 1000);
    assert.equal(w.events('main', 'kv:overlay-tick').length, ticks1);
    assert.deepEqual(w.errors, []);
  } finally {
    await w.close();
  }
});

test('an overlay window given a frame only every 300 ms: the prompter still steps at least every 250 ms and the window keeps up with it', async () => {
  const w = await poppedOut(400);
  try {
    // The overlay window's compositor gives it few frames, as a loaded machine did; the workspace's own run at 60 Hz.
    await w.overlay.evaluate(() => { window.requestAnimationFrame = (cb) => setTimeout(() => cb(performance.now()), 300); });
    await w.main.evaluate(() => {
      window.stepTimes = [];
      const area = window.pwin.document.getElementById('scrollArea');
      // A follower-like glide by elapsed time: 0.2 px a millisecond, whatever the frames.
      let prev = null;
      const step = (t) => {
        window.stepTimes.push(t);
        if (prev !== null) area.scrollTop += 0.2 * (t - prev);
        prev = t;
        window.pwin.requestAnimationFrame(step);
      };
      window.pwin.requestAnimationFrame(step);
    });
    await runClock(w, 3000);
    const times = await w.main.evaluate(() => window.stepTimes);
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    assert.ok(Math.max(...gaps.slice(2)) <= 250, `the prompter's frames ${gaps.map(Math.round)}`);
    // The overlay window is at the viewport's offset within what one of its frames lets it lag.
    await w.overlay.clock.runFor(300);
    await w.settle();
    const [shadowTop, overlayTop] = [
      await w.main.evaluate(() => window.pwin.document.getElementById('scrollArea').scrollTop),
      await w.overlay.evaluate(() => document.getElementById('scrollArea').scrollTop),
    ];
    assert.ok(shadowTop > 400, `the viewport glided to ${shadowTop}`);
    assert.ok(shadowTop - overlayTop <= 0.2 * 300 + 2, `the overlay window at ${overlayTop}, the viewport at ${shadowTop}`);
    assert.deepEqual(w.errors, []);
  } finally {
    await w.close();
  }
});

test('neither window given frames (ticks gone, the workspace\'s own frames 400 ms apart): the prompter still steps at least every 250 ms', async () => {
  const w = await poppedOut(400);
  try {
    await w.main.evaluate(() => { window.requestAnimationFrame = (cb) => setTimeout(() => cb(performance.now()), 400); });
    w.block('kv:overlay-tick');
    await w.main.evaluate(() => {
      window.stepTimes = [];
      const step = (t) => {
        window.stepTimes.push(t);
        window.pwin.document.getElementById('scrollArea').scrollTop += 5;
        window.pwin.requestAnimationFrame(step);
      };
      window.pwin.requestAnimationFrame(step);
    });
    await runClock(w, 3000);
    const times = await w.main.evaluate(() => window.stepTimes);
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    assert.ok(gaps.length >= 10 && Math.max(...gaps) <= 250, `the prompter's frames ${gaps.map(Math.round)}`);
    // Each step is mirrored to the overlay window as it is taken.
    await w.until(() => w.events('overlay', 'kv:frame').at(-1)?.payload.top === 5 * times.length, 'the last step mirrored');
    assert.deepEqual(w.errors, []);
  } finally {
    await w.close();
  }
});

test('keys, wheel and human scrolls in the overlay window reach the hidden viewport; its own easing is never echoed', async () => {
  const w = await poppedOut(400);
  try {
    await w.overlay.keyboard.press('ArrowDown');
    await w.overlay.keyboard.press('Space');
    await w.until(() => w.events('main', 'kv:overlay-key').length >= 2, 'both keys to reach the workspace');
    assert.deepEqual(w.events('main', 'kv:overlay-key').map((e) => e.payload), [
      { key: 'ArrowDown', code: 'ArrowDown' }, { key: ' ', code: 'Space' },
    ]);
    assert.deepEqual(await w.main.evaluate(() => window.seen.keys), [['ArrowDown', 'ArrowDown', true], [' ', 'Space', true]]);

    // The workspace asks for 100 px: eased at 35% a frame, never sent back as a scroll.
    await w.main.evaluate(() => { window.pwin.document.getElementById('scrollArea').scrollTop = 100; });
    await w.main.clock.runFor(20);
    await w.settle();
    const tops = [];
    for (let i = 0; i < 3; i++) {
      await w.overlay.clock.runFor(16);
      tops.push(await w.overlay.evaluate(() => document.getElementById('scrollArea').scrollTop));
    }
    assert.ok(Math.abs(tops[0] - 35) <= 1, `first frame ${tops}`);
    assert.ok(tops[1] > tops[0] && tops[2] > tops[1] && tops[2] < 100, `eases ${tops}`);
    // A 300 px jump lands in one frame.
    await w.main.evaluate(() => { window.pwin.document.getElementById('scrollArea').scrollTop = 400; });
    await w.main.clock.runFor(20);
    await w.settle();
    await w.overlay.clock.runFor(16);
    assert.equal(await w.overlay.evaluate(() => document.getElementById('scrollArea').scrollTop), 400);
    await w.overlay.clock.runFor(100);
    await w.settle();
    assert.deepEqual(w.events('main', 'kv:overlay-scroll'), []);

    // A human wheel: the gesture is forwarded and the scroll it makes moves the workspace's reader.
    await w.overlay.mouse.move(500, 300);
    await w.overlay.mouse.wheel(0, 120);
    await w.overlay.clock.runFor(50);
    await w.until(async () => {
      const reported = w.events('main', 'kv:overlay-scroll');
      if (!reported.length || !w.events('main', 'kv:overlay-wheel').length) return false;
      const overlayTop = await w.overlay.evaluate(() => document.getElementById('scrollArea').scrollTop);
      return reported.at(-1).payload.top === overlayTop;
    }, 'the wheel and the scroll it made to reach the workspace');
    assert.ok(w.events('main', 'kv:overlay-wheel').length >= 1);
    assert.ok((await w.main.evaluate(() => window.seen.wheels)) >= 1);
    const scrolls = w.events('main', 'kv:overlay-scroll');
    assert.ok(scrolls.length >= 1, 'a human scroll is reported');
    const top = scrolls.at(-1).payload.top;
    assert.ok(top > 400);
    assert.equal(await w.main.evaluate(() => window.pwin.document.getElementById('scrollArea').scrollTop), top);
    assert.deepEqual(w.errors, []);
  } finally {
    await w.close();
  }
});

test('the overlay window\'s geometry sizes the hidden viewport, never below 200 x 150', async () => {
  const w = await poppedOut(10);
  try {
    const geom = w.events('main', 'kv:overlay-geom');
    assert.ok(geom.length >= 1);
    assert.deepEqual(Object.keys(geom[0].payload),
      ['x', 'y', 'width', 'height', 'inner_width', 'inner_height', 'visible', 'decorated', 'focused']);
    assert.equal(geom[0].payload.inner_height, 650); // the page's own viewport, not the window's 680
    const size = () => w.main.evaluate(() => {
      const f = document.getElementById('kv-shadow-viewport');
      return [f.getAttribute('width'), f.getAttribute('height'), window.pwin.innerWidth, window.pwin.innerHeight];
    });
    assert.deepEqual(await size(), ['1000', '650', 1000, 650]);
    await w.overlay.setViewportSize({ width: 640, height: 400 });
    await w.overlay.clock.runFor(1100);
    await w.settle();
    assert.deepEqual(await size(), ['640', '400', 640, 400]);
    await w.main.evaluate(() => window.__deliver('kv:overlay-geom', { x: 0, y: 0, width: 120, height: 90, inner_width: 100, inner_height: 80, visible: true, decorated: true, focused: false }, 'overlay'));
    assert.deepEqual(await size(), ['200', '150', 200, 150]);
    const proxy = await w.main.evaluate(() => [window.pwin.outerWidth, window.pwin.outerHeight, window.pwin.screenX, window.pwin.screenTop]);
    assert.deepEqual(proxy, [120, 90, 0, 0]);
    await w.main.evaluate(() => { window.pwin.moveTo(300, 200); window.pwin.resizeTo(800, 500); window.pwin.focus(); });
    assert.deepEqual((await w.calls(w.main)).filter(([c]) => c.startsWith('overlay_set') || c === 'overlay_focus'), [
      ['overlay_set_position', { x: 300, y: 200 }], ['overlay_set_size', { width: 800, height: 500 }], ['overlay_focus', {}],
    ]);
  } finally {
    await w.close();
  }
});

test('keep-awake: Go popped out holds it once, Back releases it; the inline reader never asks', async () => {
  const inline = await openTwoWindows(browser, server.url, { mainPath: MAIN });
  try {
    await inline.main.click('#goBtn');
    await inline.main.clock.runFor(100);
    assert.deepEqual(await inline.calls(inline.main, 'set_keep_awake'), []);
  } finally {
    await inline.close();
  }
  const w = await poppedOut(10);
  try {
    await w.main.click('#goBtn');
    assert.deepEqual(await w.calls(w.main, 'set_keep_awake'), []); // 50 ms later
    await w.main.clock.runFor(60);
    await w.main.click('#goBtn');
    await w.main.clock.runFor(60);
    assert.deepEqual(await w.calls(w.main, 'set_keep_awake'), [['set_keep_awake', { on: true }]]);
    await w.main.evaluate(() => window.dispatchEvent(new Event('kv-session-end')));
    await w.main.click('#backBtn');
    assert.deepEqual((await w.calls(w.main, 'set_keep_awake')).slice(1), [['set_keep_awake', { on: false }]]);
  } finally {
    await w.close();
  }
});

test('the user closing the overlay window closes it, releases keep-awake and brings the reader back inline, not Back', async () => {
  const w = await poppedOut(10);
  try {
    await w.main.click('#goBtn');
    await w.main.clock.runFor(60);
    await w.main.evaluate(() => window.__deliver('kv:overlay-close', null, 'native'));
    const after = await w.main.evaluate(() => ({ closed: window.pwin.closed, seen: window.seen }));
    assert.equal(after.closed, true);
    assert.equal(after.seen.unloads, 1);
    assert.equal(after.seen.backs, 0, 'the session is not ended');
    assert.equal(after.seen.readHeres, 1, 'the reader comes back inline as Read here brings it');
    const calls = (await w.calls(w.main)).map(([c, a]) => `${c} ${JSON.stringify(a)}`);
    assert.ok(calls.includes('overlay_hide {}'), calls.join('\n'));
    assert.deepEqual(calls.filter((c) => c.startsWith('set_keep_awake')), ['set_keep_awake {"on":true}', 'set_keep_awake {"on":false}']);
    // Nothing more is mirrored, and opening the overlay window again starts a fresh mirror on the same frame.
    const sent = w.events('overlay').length;
    await w.main.clock.runFor(50);
    await w.settle();
    assert.equal(w.events('overlay').length, sent);
    await w.main.evaluate(() => window.openReader());
    await w.main.evaluate(() => window.buildWords(5));
    await w.main.clock.runFor(20);
    await w.settle();
    assert.deepEqual(w.events('overlay').slice(sent).map((e) => e.event).slice(0, 2), ['kv:doc', 'kv:style']);
    assert.equal(await w.main.evaluate(() => document.querySelectorAll('iframe#kv-shadow-viewport').length), 1);
    assert.equal(await w.overlay.evaluate(() => document.querySelectorAll('#scriptText .w').length), 5);
  } finally {
    await w.close();
  }
});

test('the hidden viewport\'s words change colour without a fade, so no transition is left behind in a document that draws no frames', async () => {
  const w = await poppedOut(20);
  try {
    const fades = await w.main.evaluate(() => {
      const d = window.pwin.document;
      return [...d.querySelectorAll('.w')].filter((s) => d.defaultView.getComputedStyle(s).transitionDuration !== '0s').length;
    });
    assert.equal(fades, 0);
  } finally {
    await w.close();
  }
});

test('a closed reader window lets go of the script: neither the hidden viewport nor the reader window keeps its words', async () => {
  for (const how of ['the reader', 'the user']) {
    const w = await poppedOut(300);
    try {
      if (how === 'the reader') await w.main.evaluate(() => window.pwin.close());
      else await w.main.evaluate(() => window.__deliver('kv:overlay-close', null, 'native'));
      await w.main.clock.runFor(10);
      await w.settle();
      const kept = {
        viewport: await w.main.evaluate(() => document.getElementById('kv-shadow-viewport').contentDocument.querySelectorAll('.w').length),
        window: await w.overlay.evaluate(() => document.querySelectorAll('#scriptText .w').length),
      };
      assert.deepEqual(kept, { viewport: 0, window: 0 }, `closed by ${how}`);
      assert.deepEqual(w.errors, []);
    } finally {
      await w.close();
    }
  }
});

test('the keep-above row is added to the playback pane once and toggles the native flag', async () => {
  const w = await openTwoWindows(browser, server.url, { mainPath: MAIN });
  try {
    await w.main.clock.runFor(500);
    assert.equal(await w.main.evaluate(() => document.querySelectorAll('#kv-top').length), 1);
    assert.equal(await w.main.textContent('#grp-prompter-window .set-label'), 'Prompter window');
    await w.main.click('#kv-top');
    await w.main.click('#kv-top');
    assert.deepEqual(await w.calls(w.main, 'overlay_set_always_on_top'), [
      ['overlay_set_always_on_top', { onTop: true }], ['overlay_set_always_on_top', { onTop: false }],
    ]);
    assert.equal(await w.main.evaluate(() => document.getElementById('kv-top').classList.contains('on')), false);
  } finally {
    await w.close();
  }
});
