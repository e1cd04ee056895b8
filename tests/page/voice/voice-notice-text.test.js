import { test } from 'node:test';
import assert from 'node:assert/strict';

import { CLOUD_AUDIO_LOCAL, cloudAudioText } from '../../../app/js/voice/voice-notice-text.js';

test('only a relay on this computer is described as keeping the audio here', () => {
  for (const [endpoint, want] of [
    ['ws://127.0.0.1:47811/listen', CLOUD_AUDIO_LOCAL],
    ['ws://localhost:9/listen', CLOUD_AUDIO_LOCAL],
    ['ws://[::1]:47811/listen', CLOUD_AUDIO_LOCAL],
    ['wss://relay.example.org/listen', null],
    ['ws://127.0.0.1.example.org/listen', null],
    ['', null],
    [undefined, null],
  ]) assert.equal(cloudAudioText(endpoint), want, String(endpoint));
});
