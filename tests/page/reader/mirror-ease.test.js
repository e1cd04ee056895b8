import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MIRROR_EASE, MIRROR_JUMP_PX, REFERENCE_FRAME_MS, mirrorFrameMs, mirrorStep } from '../../../app/js/reader/mirror-ease.js';

// The overlay's scroll eased for ms milliseconds at hz frames a second; target(t) is where the
// workspace asks it to be at t (ms). Offsets are stored in whole pixels, as a page does. Answers
// the offsets after each frame with their times.
function ease({ hz, ms, from = 0, target }) {
  const dt = 1000 / hz;
  let top = from;
  let prev = null;
  const frames = [];
  for (let t = dt; t <= ms + 1e-9; t += dt) {
    const step = mirrorStep(top, target(t), mirrorFrameMs(t, prev, 0));
    prev = t;
    if (step !== null) top = step;
    frames.push({ t, top, target: target(t) });
  }
  return frames;
}

const RATES = [15, 30, 60, 120];

test('a move eases by the time passed: at 15, 30, 60 and 120 Hz it is where 60 Hz has it at the same times', () => {
  for (const [from, to] of [[0, 200], [500, 320], [0, 40], [100, 103]]) {
    const at60 = ease({ hz: 60, ms: 1000, from, target: () => to });
    const at = (frames, t) => frames.find((f) => Math.abs(f.t - t) < 1e-6).top;
    for (const hz of RATES) {
      const frames = ease({ hz, ms: 1000, from, target: () => to });
      for (const t of [200, 400, 1000]) {
        assert.ok(Math.abs(at(frames, t) - at(at60, t)) <= 2, `${hz} Hz, ${from} to ${to}, at ${t} ms: ${at(frames, t)} vs ${at(at60, t)}`);
      }
      assert.equal(frames.at(-1).top, to, `${hz} Hz from ${from} comes to rest on ${to}`);
    }
  }
});

test('at 60 Hz each frame takes 35 % of what is left, as the frames did before they were timed', () => {
  const frames = ease({ hz: 60, ms: 3 * REFERENCE_FRAME_MS, from: 0, target: () => 100 });
  let expect = 0;
  for (const f of frames) {
    expect += (100 - expect) * MIRROR_EASE;
    assert.ok(Math.abs(f.top - expect) <= 1, `${f.top} vs ${expect}`);
  }
});

test('a window that gets few frames trails a moving target no more than one at 60 Hz does', () => {
  // The workspace's text glides at reading speed (about 40 px a second) and at a fast scroll.
  for (const speed of [0.04, 0.3]) {
    const target = (t) => speed * t;
    const worstTrail = (hz) => Math.max(...ease({ hz, ms: 4000, target }).filter((f) => f.t > 1000).map((f) => f.target - f.top));
    const at60 = worstTrail(60);
    // Within the pixel a stored offset rounds to.
    for (const hz of [15, 30]) assert.ok(worstTrail(hz) <= at60 + 1.5, `${speed} px/ms at ${hz} Hz trails ${worstTrail(hz)} px, 60 Hz ${at60}`);
  }
});

test('one frame after a long wait lands on the target; a jump is taken at once', () => {
  assert.equal(mirrorStep(0, 200, 500), 200);
  assert.equal(mirrorStep(0, 200, 2000), 200);
  assert.equal(mirrorStep(1000, 1000 - MIRROR_JUMP_PX - 1, REFERENCE_FRAME_MS), 1000 - MIRROR_JUMP_PX - 1);
  assert.equal(mirrorStep(0, MIRROR_JUMP_PX, REFERENCE_FRAME_MS), Math.round(MIRROR_JUMP_PX * MIRROR_EASE));
});

test('whole pixels: the last steps move a pixel and it comes to rest on the target, with nothing more to write', () => {
  const cases = [
    // [top, target, ms, next]
    [545, 547, REFERENCE_FRAME_MS, 546],
    [546, 547, REFERENCE_FRAME_MS, 547],
    [547, 545, REFERENCE_FRAME_MS, 546],
    [547, 547, REFERENCE_FRAME_MS, null],
    [547, 547.3, REFERENCE_FRAME_MS, null],
    [547, 547.6, REFERENCE_FRAME_MS, 548],
    [547, 547.45, REFERENCE_FRAME_MS, null],
    [545, 547, 0, null],
  ];
  for (const [top, target, ms, next] of cases) assert.equal(mirrorStep(top, target, ms), next, `${top} toward ${target} for ${ms} ms`);
});

test('frame times: since the previous frame, or since the frames were asked for and at least one frame', () => {
  assert.equal(mirrorFrameMs(130, 100, 0), 30);
  assert.equal(mirrorFrameMs(90, 100, 0), 0);
  assert.equal(mirrorFrameMs(400, null, 100), 300);
  assert.equal(mirrorFrameMs(101, null, 100), REFERENCE_FRAME_MS);
  assert.equal(mirrorFrameMs(90, undefined, 100), REFERENCE_FRAME_MS);
});
