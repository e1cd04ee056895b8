// The status line is a passing message: good news goes after 6 s, an error after 15 s, a
// new message starts its own time, a click sends it away; the text stays readable after. A
// held message is the exception: it stays up until it is released.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Window } from 'happy-dom';
import { createStatusLine, SHOWN_MS, ERROR_SHOWN_MS } from '../../../app/js/shell/status-line.js';
import { fakeClock } from '../library/sync-fixture.js';

function line() {
  const win = new Window();
  const node = win.document.createElement('div');
  node.hidden = true;
  win.document.body.append(node);
  const clock = fakeClock();
  return { node, clock, ...createStatusLine(node, { setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout }) };
}

test('how long a message stays', () => {
  const cases = [
    { name: 'good news', show: (s) => s.say('Deleted “Talk”.'), stays: SHOWN_MS },
    { name: 'an error', show: (s) => s.say('Could not sync “Talk”: too large.', true), stays: ERROR_SHOWN_MS },
    { name: 'an import summary', show: (s) => s.sayLines(['Added 2 scripts. ', 'Could not add:', 'a.pdf']), stays: SHOWN_MS },
  ];
  for (const c of cases) {
    const s = line();
    c.show(s);
    const text = s.node.textContent;
    assert.equal(s.node.hidden, false, c.name);
    s.clock.step(c.stays - 1);
    assert.equal(s.node.hidden, false, `${c.name}: still shown just before`);
    s.clock.step(1);
    assert.equal(s.node.hidden, true, `${c.name}: gone at ${c.stays} ms`);
    assert.equal(s.node.textContent, text, `${c.name}: text kept`);
  }
  assert.equal(SHOWN_MS, 6000);
});

test('a new message starts its own time; an empty one hides at once and leaves no timer', () => {
  const s = line();
  s.say('First.');
  s.clock.step(5000);
  s.say('Second.');
  s.clock.step(5000);
  assert.equal(s.node.hidden, false);
  assert.equal(s.node.textContent, 'Second.');
  s.clock.step(1000);
  assert.equal(s.node.hidden, true);
  s.say('Third.', true);
  assert.equal(s.node.classList.contains('bad'), true);
  s.say('');
  assert.equal(s.node.hidden, true);
  assert.equal(s.node.classList.contains('bad'), false);
  assert.deepEqual(s.clock.pending(), []);
});

test('a click sends the message away', () => {
  const s = line();
  s.say('Could not undo: this browser could not save the change.', true);
  s.node.click();
  assert.equal(s.node.hidden, true);
  assert.deepEqual(s.clock.pending(), []);
});

test('a held message stays up until released; a passing one said meanwhile gives way to it', () => {
  const s = line();
  const release = s.hold('Saving your recording before Orlavoce closes…');
  s.clock.step(SHOWN_MS * 10);
  assert.deepEqual([s.node.hidden, s.node.textContent], [false, 'Saving your recording before Orlavoce closes…'], 'no time limit');
  s.node.click();
  assert.deepEqual([s.node.hidden, s.node.textContent], [false, 'Saving your recording before Orlavoce closes…'], 'a click does not send it away');
  s.say('Camera stopped.');
  assert.equal(s.node.textContent, 'Camera stopped.');
  s.clock.step(SHOWN_MS);
  assert.deepEqual([s.node.hidden, s.node.textContent], [false, 'Saving your recording before Orlavoce closes…'], 'back after the passing message');
  release();
  assert.equal(s.node.hidden, true);
  assert.deepEqual(s.clock.pending(), []);
  s.say('Saved.');
  release();
  assert.deepEqual([s.node.hidden, s.node.textContent], [false, 'Saved.'], 'a second release leaves a later message alone');
});
