import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  FAR_LANDING_WORDS, FAR_MOVE_WORDS, FRAME_MS, MAXWPF, createAutoScroll, displayPosition, displaySpan, followDelta, followStep,
  followTarget, frameScaleFor, glideFactor, lastVisibleWord, previewNext,
} from '../../../app/js/reader/motion.js';

// Runs the follow model for ms milliseconds at hz frames per second.
function run({ hz, ms, readPos = 0, target, glide = 2, wpsEst = 2.8, lastIdx = 1000 }) {
  const dt = 1000 / hz;
  let prev = null;
  let pos = readPos;
  const steps = [];
  for (let t = 0; t <= ms + 1e-9; t += dt) {
    const next = followStep({ readPos: pos, target, glide, wpsEst, frameScale: frameScaleFor(t, prev), lastIdx });
    steps.push(next - pos);
    pos = next;
    prev = t;
  }
  return { pos, steps };
}

test('glide factors and frame scale', () => {
  assert.deepEqual([1, 2, 3, 7, undefined].map(glideFactor), [0.09, 0.15, 0.24, 0.15, 0.15]);
  assert.equal(frameScaleFor(100, null), 1);
  assert.ok(Math.abs(frameScaleFor(100 + FRAME_MS, 100) - 1) < 1e-9);
  assert.ok(Math.abs(frameScaleFor(100 + 2 * FRAME_MS, 100) - 2) < 1e-9);
  assert.equal(frameScaleFor(2100, 100), 250 / FRAME_MS, 'a 2 s stall counts as 250 ms');
  assert.equal(frameScaleFor(50, 100), 0, 'a timestamp going back moves nothing');
});

test('the same motion per unit of time at 30, 60 and 120 Hz', () => {
  for (const [readPos, target] of [[0, 6], [0, 2], [10, 4]]) {
    const at60 = run({ hz: 60, ms: 1000, readPos, target }).pos;
    for (const hz of [30, 120]) {
      const other = run({ hz, ms: 1000, readPos, target }).pos;
      assert.ok(Math.abs(other - at60) < 0.05 * Math.abs(target - readPos),
        `${hz} Hz from ${readPos} to ${target}: ${other} vs ${at60}`);
    }
  }
  // One 30 Hz frame covers about what two 60 Hz frames do.
  const one30 = followStep({ readPos: 0, target: 5, glide: 2, wpsEst: 2.8, frameScale: 2, lastIdx: 100 });
  const a = followStep({ readPos: 0, target: 5, glide: 2, wpsEst: 2.8, frameScale: 1, lastIdx: 100 });
  const two60 = followStep({ readPos: a, target: 5, glide: 2, wpsEst: 2.8, frameScale: 1, lastIdx: 100 });
  assert.ok(Math.abs(one30 - two60) < 0.02, `${one30} vs ${two60}`);
});

test('a stalled frame takes a bounded step', () => {
  const after = followStep({ readPos: 0, target: FAR_MOVE_WORDS, glide: 3, wpsEst: 7, frameScale: frameScaleFor(2100, 100), lastIdx: 200 });
  const quarter = followStep({ readPos: 0, target: FAR_MOVE_WORDS, glide: 3, wpsEst: 7, frameScale: 250 / FRAME_MS, lastIdx: 200 });
  assert.equal(after, quarter);
  assert.ok(after <= MAXWPF * (250 / FRAME_MS) + 1e-9);
});

test('after a 12-word skip the read position moves at most 1.1 words per frame and never past the target', () => {
  for (const glide of [1, 2, 3]) {
    const { pos, steps } = run({ hz: 60, ms: 3000, readPos: 3, target: 3 + FAR_MOVE_WORDS, glide, wpsEst: 7 });
    assert.ok(Math.max(...steps) <= MAXWPF + 1e-9, `glide ${glide}: ${Math.max(...steps)}`);
    assert.ok(pos <= 3 + FAR_MOVE_WORDS + 1e-9 && pos > 2.5 + FAR_MOVE_WORDS, `glide ${glide}: settles at ${pos}`);
  }
  const slow = run({ hz: 30, ms: 2000, readPos: 0, target: FAR_MOVE_WORDS, glide: 3, wpsEst: 7 });
  assert.ok(Math.max(...slow.steps) <= 2 * MAXWPF + 1e-9);
});

test('after a found jump, forward or back, the read position is within half a word of its word in under a second', () => {
  for (const [readPos, target] of [[3, 23], [10, 210], [400, 40], [30, 16]]) {
    for (const hz of [30, 60, 120]) {
      for (const glide of [1, 2, 3]) {
        const { pos, steps } = run({ hz, ms: 1000, readPos, target, glide, wpsEst: 2.8 });
        assert.ok(Math.abs(pos - target) < 0.5, `${readPos} to ${target} at ${hz} Hz, glide ${glide}: ${pos}`);
        // The first frame lands FAR_LANDING_WORDS short of the word, on the side it came from,
        // and the last few words are eased.
        const landing = target - Math.sign(target - readPos) * FAR_LANDING_WORDS;
        assert.ok(Math.abs(readPos + steps[0] - landing) < 1e-9, `${readPos} to ${target}: the first frame lands at ${readPos + steps[0]}, not ${landing}`);
      }
    }
  }
});

test('ahead of the target the read position eases back; it stays within the words', () => {
  const back = followStep({ readPos: 10, target: 6, glide: 2, wpsEst: 2.8, frameScale: 1, lastIdx: 20 });
  assert.ok(Math.abs(back - (10 - 4 * 0.15)) < 1e-9);
  assert.equal(followStep({ readPos: 19.9, target: 40, glide: 3, wpsEst: 7, frameScale: 15, lastIdx: 20 }), 20);
  assert.equal(followTarget(18, 3, 19), 19);
  assert.equal(displayPosition(2, 3, 19), 0);
  assert.equal(displayPosition(7.5, 3, 19), 4.5);
});

test('interpolated height between two word tops and the dead band', () => {
  assert.deepEqual(displaySpan(4.25, 9), { i0: 4, i1: 5, f: 0.25 });
  assert.deepEqual(displaySpan(9, 9), { i0: 9, i1: 9, f: 0 });
  assert.equal(followDelta(100, 180, 0.5, 100), 40);
  assert.equal(followDelta(100, 180, 0.004, 100), 0);
  assert.equal(followDelta(100.3, 100.3, 0, 100), 0);
  assert.equal(followDelta(99.5, 99.5, 0, 100), -0.5);
});

test('the preview tracks the reader by a quarter of the distance', () => {
  assert.equal(previewNext(500, 1000, 0, 400), 50);
  assert.equal(previewNext(500, 1000, 199.8, 400), null);
  assert.equal(previewNext(500, 0, 0, 400), null);
  assert.equal(previewNext(500, 1000, 0, 0), null);
});

test('the preview eases by the time passed: at 15, 30, 60 and 120 Hz it is where 60 Hz has it at the same times', async () => {
  const { previewWordNext } = await import('../../../app/js/reader/motion.js');
  // Each way of placing the preview, from 0 toward its target (1000 px) at hz frames a second.
  const ways = {
    proportional: (top, ms) => previewNext(2500, 5000, top, 2000, ms),
    byWord: (top, ms) => previewWordNext({ previewTop: top, previewRange: 5000, wordY: 1200, readerOff: 0, scale: 1, eyeY: 200, ms }),
  };
  for (const [name, next] of Object.entries(ways)) {
    const at = (hz, t) => {
      let top = 0;
      for (let k = 1; k * (1000 / hz) <= t + 1e-9; k++) {
        const n = next(top, 1000 / hz);
        if (n !== null) top = n;
      }
      return top;
    };
    for (const t of [200, 400, 1000]) {
      const at60 = at(60, t);
      for (const hz of [15, 30, 120]) assert.ok(Math.abs(at(hz, t) - at60) <= 3, `${name} at ${hz} Hz after ${t} ms: ${at(hz, t)} vs ${at60}`);
    }
    assert.equal(at(15, 1000), 1000, `${name}: at 15 Hz it has arrived within a second`);
  }
  // Not given a time, a step is one reference frame's: a quarter of the way.
  assert.equal(previewNext(500, 1000, 0, 400, FRAME_MS), previewNext(500, 1000, 0, 400));
});

test('the preview settles on its target where the page stores whole pixels', () => {
  // Whole pixels, fractions dropped: a target 3.6 px away used to be eased toward by 0.9 px a
  // frame, every step lost, the preview never arriving and written to on every frame.
  const cases = [
    { reader: 33, readerRange: 4914, previewRange: 1876, from: 9 },
    { reader: 4914, readerRange: 4914, previewRange: 1876, from: 0 },
    { reader: 0, readerRange: 4914, previewRange: 1876, from: 1200 },
    { reader: 2000, readerRange: 4914, previewRange: 1876, from: 764 },
  ];
  for (const c of cases) {
    const target = (c.reader / c.readerRange) * c.previewRange;
    let top = c.from;
    let steps = 0;
    for (let next; (next = previewNext(c.reader, c.readerRange, top, c.previewRange)) !== null; steps++) {
      assert.ok(steps < 100, `settles from ${c.from}`);
      assert.ok(Math.abs(target - Math.trunc(next)) < Math.abs(target - top), `every step from ${top} gets nearer ${target}`);
      top = Math.trunc(next);
    }
    assert.ok(Math.abs(target - top) <= 0.5, `ends within half a pixel of ${target} (at ${top})`);
  }
});

// A scroll container that stores whole pixels and clamps to its range, as a page does.
function roundingScroller(range) {
  let top = 0;
  return {
    get scrollTop() { return top; },
    set scrollTop(v) { top = Math.max(0, Math.min(range, Math.round(v))); },
  };
}

test('sub-pixel auto-scroll steps neither stall nor change the speed', () => {
  for (const [speed, hz] of [[10, 60], [25, 144], [60, 60], [45, 120]]) {
    const el = roundingScroller(100000);
    const auto = createAutoScroll();
    const dt = 1000 / hz;
    let t = 1000;
    for (let i = 0; i <= hz * 10; i++, t += dt) {
      const next = auto.step(t, el.scrollTop, speed);
      if (next !== null) {
        el.scrollTop = next;
        auto.stored(el.scrollTop);
      }
    }
    assert.ok(Math.abs(el.scrollTop - speed * 10) <= 1, `${speed} px/s at ${hz} Hz: ${el.scrollTop} after 10 s`);
  }
});

test('auto-scroll picks up a position moved by hand and restarts after reset', () => {
  const el = roundingScroller(10000);
  const auto = createAutoScroll();
  const frame = (t) => {
    const next = auto.step(t, el.scrollTop, 60);
    if (next !== null) { el.scrollTop = next; auto.stored(el.scrollTop); }
  };
  frame(0);
  assert.equal(el.scrollTop, 0, 'the first frame moves nothing');
  for (let t = FRAME_MS; t <= 1000; t += FRAME_MS) frame(t);
  assert.ok(Math.abs(el.scrollTop - 60) <= 1);
  el.scrollTop = 500;
  frame(1000 + FRAME_MS);
  assert.equal(el.scrollTop, 501);
  auto.reset();
  el.scrollTop = 0;
  frame(5000);
  assert.equal(el.scrollTop, 0);
});

test('last visible word: the current word itself only while it is on screen', () => {
  // One word a line, 30 px a line, the viewport 300 px high; shift is how far the reader scrolled.
  const tops = (shift) => (i) => i * 30 - shift;
  const cases = [
    // [current word, scrolled by, expected]
    [0, 0, 10], // words 0..10 have tops within 0..300
    [5, 0, 10],
    [20, 300, 20], // the current word sits on the bottom edge
    [100, 0, 99], // the reader scrolled back: the current word lies below the visible part
    [0, -500, -1], // even the first word is below the view
  ];
  for (const [current, shift, expected] of cases) {
    assert.equal(lastVisibleWord(current, 200, tops(shift), 300), expected, `current ${current}, shift ${shift}`);
  }
  assert.equal(lastVisibleWord(0, 0, tops(0), 300), -1, 'no words');
});

test('the popped-out copy eases toward the current word at its own eye line, within its range', async () => {
  const { previewWordNext } = await import('../../../app/js/reader/motion.js');
  const base = { previewTop: 0, previewRange: 5000, wordY: 1200, readerOff: 0, scale: 0.5, eyeY: 200 };
  assert.equal(previewWordNext(base), 250); // a quarter of the way to 1000
  assert.equal(previewWordNext({ ...base, previewTop: 1000 }), null, 'settled: nothing written');
  assert.equal(previewWordNext({ ...base, previewTop: 1000, readerOff: 80 }), 990, 'the reader shows the word 80 px below its line: the copy 40 px below its own');
  assert.equal(previewWordNext({ ...base, previewTop: 1000, readerOff: -80 }), 1010, 'and 80 px above it: the copy 40 px above its own');
  assert.equal(previewWordNext({ ...base, wordY: 100, previewTop: 40 }), 30, 'never above the top');
  assert.equal(previewWordNext({ ...base, previewRange: 0 }), null);
});
