import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  badgeClassName, basicRunsHere, copiedText, needsCloudOnly, noticeAcceptLabel, noticeSettings, noticeShown,
} from '../../../app/js/voice/voice-input.js';

test('where Basic runs and what the notice shows and stores', () => {
  const runs = [[false, false, true], [false, true, true], [true, false, false], [true, true, true]];
  for (const [desktop, recognizer, want] of runs) assert.equal(basicRunsHere(desktop, recognizer), want, `${desktop}/${recognizer}`);

  const shown = [
    [{ engine: 'browser', proFallback: 'basic' }, true, { engine: 'browser', fallback: 'basic' }],
    [{ engine: 'browser', proFallback: 'basic' }, false, { engine: 'deepgram', fallback: 'never' }],
    [{ engine: 'auto', proFallback: 'never' }, true, { engine: 'auto', fallback: 'never' }],
  ];
  for (const [settings, basic, want] of shown) assert.deepEqual(noticeShown(settings, basic), want, JSON.stringify([settings, basic]));

  const stored = [
    [['deepgram', 'never'], { engine: 'deepgram', proFallback: 'never' }],
    [['auto', 'basic'], { engine: 'auto', proFallback: 'basic' }],
    [['whisper', 'anything'], { proFallback: 'basic' }],
    [[undefined, undefined], {}],
    [['browser', undefined], { engine: 'browser' }],
  ];
  for (const [args, want] of stored) assert.deepEqual(noticeSettings(...args), want, JSON.stringify(args));

  const cloudOnly = [[{ engine: 'deepgram', proFallback: 'never' }, false], [{ engine: 'deepgram', proFallback: 'basic' }, true], [{ engine: 'auto', proFallback: 'never' }, true]];
  for (const [settings, want] of cloudOnly) assert.equal(needsCloudOnly(settings), want, JSON.stringify(settings));
});

test('the voice controls\' texts', () => {
  assert.deepEqual([noticeAcceptLabel(true, true), noticeAcceptLabel(true, false), noticeAcceptLabel(false, true)], ['Save', 'Start listening', 'Start listening']);
  const badges = [['', 'engine-badge'], ['whisper', 'engine-badge whisper'], [undefined, 'engine-badge']];
  for (const [cls, want] of badges) assert.equal(badgeClassName(cls), want, String(cls));
  const copies = [['one', 'copied 1 line'], ['a\nb\nc', 'copied 3 lines']];
  for (const [report, want] of copies) assert.equal(copiedText(report), want, report);
});
