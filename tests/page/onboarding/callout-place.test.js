// Where a callout stands beside the control it points at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calloutPosition } from '../../../app/js/onboarding/callout-place.js';

const box = (left, top, width, height) => ({ left, top, width, bottom: top + height });

test('a callout goes below its control, above it near the bottom, and stays inside the window', () => {
  const view = { w: 1000, h: 700 };
  const size = { w: 360, h: 200 };
  const cases = [
    // [why, control, size, view, position]
    ['below the control, at its left edge', box(100, 50, 80, 30), size, view, { x: 100, y: 92 }],
    ['near the bottom: above it', box(100, 600, 80, 30), size, view, { x: 100, y: 388 }],
    ['no room above or below: as low as fits', box(100, 150, 80, 450), size, view, { x: 100, y: 484 }],
    ['at the right edge: pulled in', box(900, 50, 80, 30), size, view, { x: 624, y: 92 }],
    ['at the very top of a short window: 16 px from the edges', box(0, 0, 50, 20), size, { w: 400, h: 220 }, { x: 16, y: 16 }],
    ['no control: bottom right', null, size, view, { x: 624, y: 484 }],
    ['a control of no width: bottom right', box(100, 50, 0, 30), size, view, { x: 624, y: 484 }],
    ['fractions: whole pixels', box(100.4, 50.2, 80, 30), size, view, { x: 100, y: 92 }],
    ['a callout taller than the window keeps its top edge', box(100, 50, 80, 30), { w: 360, h: 900 }, view, { x: 100, y: 16 }],
  ];
  for (const [why, control, s, v, want] of cases) assert.deepEqual(calloutPosition(control, s, v), want, why);
});
