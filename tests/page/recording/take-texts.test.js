// The take engine's built messages: a part's label, where it went and its size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  partLabel, longTakeText, streamedSavedText, closeFailedText, saveCancelledText, nativeSavedText, downloadingText,
  wholeMib, errMessage,
} from '../../../app/js/recording/take-texts.js';

const MiB = 1048576;

test('a part is named by its number once the take is split', () => {
  const rows = [[false, 1, 'Recording'], [false, 3, 'Recording'], [true, 1, 'Part 1'], [true, 12, 'Part 12']];
  for (const [multi, n, want] of rows) assert.equal(partLabel(multi, n), want);
});

test('sizes: streamed parts to one decimal, held parts in whole MB', () => {
  const rows = [
    [streamedSavedText('Recording', false, 0), 'Recording saved to your chosen file (0.0 MB).'],
    [streamedSavedText('Part 2', true, 1.55 * MiB), 'Part 2 saved to Recordings (1.6 MB).'],
    [wholeMib(0), '0'],
    [wholeMib(4 * MiB), '4'],
    [wholeMib(2.5 * MiB + 1), '3'],
  ];
  for (const [got, want] of rows) assert.equal(got, want);
});

test('what became of a held part, with and without a copy in Recordings', () => {
  const rows = [
    [nativeSavedText('Recording', '4', true), 'Recording saved (4 MB).'],
    [nativeSavedText('Part 2', '4', false), 'Part 2 saved (4 MB) — no copy was kept in Recordings (storage full).'],
    [saveCancelledText('Recording', true), 'Recording was not saved to a file: the save dialog was cancelled.'],
    [saveCancelledText('Part 3', false),
      'Part 3 was not saved to a file: the save dialog was cancelled. No copy was kept in Recordings (storage full).'],
    [downloadingText('Recording', 'a.webm', '1', true), 'Recording is downloading as a.webm (1 MB) and is kept in Recordings.'],
    [downloadingText('Part 2', 'a-part2.webm', '1', false),
      'Part 2 is downloading as a-part2.webm (1 MB) — we could not keep a copy in Recordings (storage full), so check the download arrived.'],
  ];
  for (const [got, want] of rows) assert.equal(got, want);
});

test('failures read the error as words, whatever was thrown', () => {
  const rows = [
    [new Error('No space left on device'), 'No space left on device'],
    ['disk gone', 'disk gone'],
    [null, 'null'],
    [{ message: '' }, '[object Object]'],
  ];
  for (const [err, want] of rows) {
    assert.equal(errMessage(err), want);
    assert.equal(closeFailedText('Part 2', err), `Part 2 could not be finalised: ${want}`);
  }
  assert.equal(longTakeText(2),
    'Long recording: this browser saves big takes in parts. Part 2 will download automatically and recording will continue.');
});
