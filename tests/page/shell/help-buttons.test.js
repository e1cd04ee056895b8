import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHelpState, helpPlacement, GAP_PX } from '../../../app/js/shell/help-buttons.js';

test('where a help sits', () => {
  const cases = [
    // [button rect, tip width, window width, expected]
    [{ bottom: 100, right: 500 }, 200, 1000, { top: 100 + GAP_PX, left: 300 }],
    [{ bottom: 10.4, right: 150 }, 200, 1000, { top: 16, left: GAP_PX }],
    [{ bottom: 50, right: 999 }, 200, 1000, { top: 56, left: 794 }],
    [{ bottom: 50, right: 300 }, 400, 300, { top: 56, left: GAP_PX }],
  ];
  for (const [rect, width, vw, want] of cases) assert.deepEqual(helpPlacement(rect, width, vw), want, JSON.stringify([rect, width, vw]));
});

test('which help is open as the pointer, clicks, focus and Escape move', () => {
  const a = 'A';
  const b = 'B';
  const onA = (btn) => btn === a;
  const nowhere = () => false;
  const cases = [
    // [name, events, expected open, pinned, last answer]
    ['hover shows', [['enter', a]], a, false, { show: a, pin: false }],
    ['hover then leave hides', [['enter', a], ['leave', a]], null, false, { hide: a }],
    ['a click pins: leaving keeps it', [['click', a], ['leave', a]], a, true, null],
    ['a second click closes', [['click', a], ['click', a]], null, false, { hide: a }],
    ['a click on a hovered help pins it', [['enter', a], ['click', a]], a, true, { show: a, pin: true }],
    ['blur closes', [['click', a], ['blur', a]], null, false, { hide: a }],
    ['blur of another button changes nothing', [['click', a], ['blur', b]], a, true, null],
    ['another button takes over', [['click', a], ['enter', b]], b, false, { show: b, pin: false }],
    ['Escape closes', [['click', a], ['escape', nowhere]], null, false, { hide: a }],
    ['Escape with nothing open', [['escape', nowhere]], null, false, null],
    ['after Escape on the button, hovering it again shows nothing', [['enter', a], ['escape', onA], ['enter', a]], null, false, null],
    ['leaving after Escape lets the next hover show it', [['enter', a], ['escape', onA], ['leave', a], ['enter', a]], a, false, { show: a, pin: false }],
  ];
  for (const [name, events, open, pinned, last] of cases) {
    const state = createHelpState();
    let answer;
    for (const [event, arg] of events) answer = state[event](arg);
    assert.deepEqual([state.open, state.pinned, answer], [open, pinned, last], name);
  }
});
