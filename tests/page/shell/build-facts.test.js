import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import { buildFactsModule, cmakeDefault, defaultFacts } from '../../../scripts/build-facts.mjs';
import { VOICE_ENDPOINT } from '../../../app/js/settings.js';

test('the relay address has one source: the CMake setting, for both the build and the source folder', () => {
  const cmake = fs.readFileSync(new URL('../../../CMakeLists.txt', import.meta.url), 'utf8');
  assert.equal(cmakeDefault('OV_VOICE_RELAY_URL', cmake), 'ws://127.0.0.1:47811/listen');
  assert.doesNotMatch(cmake, /set\(OV_VOICE_RELAY_ORIGIN\s+"/, 'the origin is derived, never set on its own');
  assert.equal(VOICE_ENDPOINT, defaultFacts().voiceRelayUrl);
  const app = fs.readFileSync(new URL('../../../config/app.json', import.meta.url), 'utf8');
  assert.match(app, /"connect-src": "[^"]*@VOICE_RELAY_ORIGIN@"/);
});

test('the facts module', () => {
  assert.match(buildFactsModule({ voiceRelayUrl: 'wss://relay.example/listen' }), /export const VOICE_ENDPOINT = "wss:\/\/relay.example\/listen";/);
  assert.throws(() => buildFactsModule({ voiceRelayUrl: 'https://relay.example/' }), /ws: or wss:/);
  assert.throws(() => buildFactsModule({ voiceRelayUrl: 'not a url' }));
});
