// The camera's resolution label and the picture in the reader without a reader or a feed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { resolutionLabel, showInReader, clearReaderFeed } from '../../../app/js/recording/camera-feed.js';

const streamWith = (track) => ({ getVideoTracks: () => (track ? [track] : []) });

test('the resolution label: width × height, or nothing when the camera tells none', () => {
  const rows = [
    [null, ''],
    [streamWith(null), ''],
    [streamWith({}), ''],
    [streamWith({ getSettings: () => ({}) }), ''],
    [streamWith({ getSettings: () => ({ width: 1280 }) }), ''],
    [streamWith({ getSettings: () => ({ width: 1920, height: 1080 }) }), '1920×1080'],
  ];
  for (const [stream, want] of rows) assert.equal(resolutionLabel(stream), want);
});

test('no reader, or a reader without a feed, is left alone', () => {
  for (const r of [null, {}, { doc: { body: {} } }, { feed: null }]) {
    assert.doesNotThrow(() => showInReader(r, streamWith(null), true));
    assert.doesNotThrow(() => showInReader(r, null, true));
    assert.doesNotThrow(() => clearReaderFeed(r));
  }
  const feed = { srcObject: 'old' };
  clearReaderFeed({ feed });
  assert.equal(feed.srcObject, null, 'a feed without a document is still emptied');
});
