// The desktop layer's words of capture: which kinds a capture asks for, the web view's
// failures in the program's words, and the voice pane's access line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { REFUSALS, kindsOf, refused, failureText, explained, accessLine, unreadText } from '../../../app/desktop/media-words.js';

test('a capture asks for sound first, then the picture', () => {
  const rows = [
    [undefined, []], [null, []], [{}, []], [{ audio: false, video: false }, []],
    [{ audio: true }, ['audio']], [{ video: { width: 640 } }, ['video']], [{ video: true, audio: {} }, ['audio', 'video']],
  ];
  for (const [c, want] of rows) assert.deepEqual(kindsOf(c), want, JSON.stringify(c));
});

test('the web view\'s failures in the program\'s words, by name and kinds', () => {
  const rows = [
    ['NotAllowedError', ['audio'], REFUSALS.audio],
    ['SecurityError', ['video'], REFUSALS.video],
    ['NotAllowedError', ['audio', 'video'], REFUSALS.audio],
    ['NotFoundError', ['audio'], 'No microphone was found. Connect one, or choose another in Customize › Microphone & camera, then try again.'],
    ['OverconstrainedError', ['video'], 'No camera was found. Connect one, or choose another in Customize › Microphone & camera, then try again.'],
    ['NotReadableError', ['audio', 'video'], 'The microphone or camera could not be opened. Another program may be using it: close that program, then try again.'],
    ['TrackStartError', ['video'], 'The camera could not be opened. Another program may be using it: close that program, then try again.'],
    ['AbortError', ['audio'], ''],
    ['TypeError', ['audio'], 'Microphone could not start (TypeError). Check it in Customize › Microphone & camera, then try again.'],
    ['Error', ['audio', 'video'], 'Microphone or camera could not start (Error). Check it in Customize › Microphone & camera, then try again.'],
  ];
  for (const [name, kinds, want] of rows) assert.equal(failureText(name, kinds), want, `${name} ${kinds}`);
});

test('a failure gains the words once; its own words, a cancel and non-errors are left as they are', () => {
  const named = (name, extra = {}) => Object.assign(new Error('x'), { name }, extra);
  const rows = [
    { err: named('NotFoundError'), want: /^No camera was found/ },
    { err: named('NotFoundError', { userMessage: 'own' }), want: /^own$/ },
    { err: named('AbortError'), want: undefined },
    { err: Object.freeze(named('NotFoundError')), want: undefined },
    { err: { message: 'no name' }, want: /could not start \(Error\)/ },
  ];
  for (const row of rows) {
    const got = explained(row.err, ['video']);
    assert.equal(got, row.err);
    if (row.want) assert.match(got.userMessage, row.want);
    else assert.equal(got.userMessage, undefined);
  }
  assert.equal(explained(null, ['audio']), null);
  assert.equal(explained('odd', ['audio']), 'odd');
});

test('the program\'s refusal is a NotAllowedError that says where the setting is', () => {
  for (const kind of ['audio', 'video']) {
    const err = refused(kind);
    assert.equal(err.name, 'NotAllowedError');
    assert.equal(err.message, REFUSALS[kind]);
    assert.equal(err.userMessage, REFUSALS[kind]);
  }
});

test('the access line for each permission status', () => {
  const rows = [
    ['authorized', { text: 'Microphone access is on.', hidden: false, allow: false }],
    ['denied', { text: 'Microphone access is off for Orlavoce.', hidden: false, allow: true }],
    ['restricted', { text: 'Microphone access is blocked on this computer.', hidden: false, allow: false }],
    ['not-determined', { text: 'Microphone access has not been asked for yet.', hidden: false, allow: true }],
    ['odd', { text: '', hidden: true, allow: false }],
    [null, { text: '', hidden: true, allow: false }],
    ['toString', { text: '', hidden: true, allow: false }],
  ];
  for (const [status, want] of rows) assert.deepEqual(accessLine('Microphone', status), want, String(status));
  assert.equal(unreadText('Camera', new Error('no command')), 'Camera access could not be read: Error: no command');
});
