import { test } from 'node:test';
import assert from 'node:assert/strict';
import { opensUpward } from '../../../app/js/library/menu-placement.js';

test('a row menu opens downward when it fits below, upward when only above fits, else toward more room', () => {
  const cases = [
    // [anchor top, anchor bottom, menu height, window height, upward]
    [100, 140, 220, 800, false],
    [500, 540, 220, 800, false], // 800 - 8 - 544 = 248 below
    [540, 580, 220, 800, true], // 208 below, 528 above
    [200, 240, 700, 800, false], // fits nowhere; more room below
    [560, 600, 700, 800, true], // fits nowhere; more room above
  ];
  for (const [anchorTop, anchorBottom, menuHeight, viewHeight, up] of cases) {
    assert.equal(opensUpward({ anchorTop, anchorBottom, menuHeight, viewHeight }), up, JSON.stringify({ anchorTop, menuHeight, viewHeight }));
  }
});
