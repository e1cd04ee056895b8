import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import { buildFactsModule, cmakeDefault, defaultFacts, windowSize } from '../../../scripts/build-facts.mjs';
import { OVERLAY_SIZE, OVERLAY_TITLE } from '../../../app/js/build-facts.js';
import { VOICE_ENDPOINT } from '../../../app/js/settings/settings.js';

test('the relay address has one source: the CMake setting, for both the build and the source folder', () => {
  const cmake = fs.readFileSync(new URL('../../../CMakeLists.txt', import.meta.url), 'utf8');
  assert.equal(cmakeDefault('OV_VOICE_RELAY_URL', cmake), 'ws://127.0.0.1:47811/listen');
  assert.doesNotMatch(cmake, /set\(OV_VOICE_RELAY_ORIGIN\s+"/, 'the origin is derived, never set on its own');
  assert.equal(VOICE_ENDPOINT, defaultFacts().voiceRelayUrl);
  const app = fs.readFileSync(new URL('../../../config/app.json', import.meta.url), 'utf8');
  assert.match(app, /"connect-src": "[^"]*@VOICE_RELAY_ORIGIN@"/);
});

test('the source folder\'s facts module, kept in git so the pages load before any set-up, is the defaults\'', () => {
  const kept = fs.readFileSync(new URL('../../../app/js/build-facts.js', import.meta.url), 'utf8');
  assert.equal(kept, buildFactsModule(defaultFacts()));
});

test('the facts module', () => {
  assert.match(buildFactsModule({ voiceRelayUrl: 'wss://relay.example/listen' }), /export const VOICE_ENDPOINT = "wss:\/\/relay.example\/listen";/);
  assert.throws(() => buildFactsModule({ voiceRelayUrl: 'https://relay.example/' }), /ws: or wss:/);
  assert.throws(() => buildFactsModule({ voiceRelayUrl: 'not a url' }));
  // only a test build says so; the default, and anything but true, is the program a user runs
  assert.match(buildFactsModule({ voiceRelayUrl: 'wss://r.example/' }), /^export const TEST_BUILD = false;$/m);
  assert.match(buildFactsModule({ voiceRelayUrl: 'wss://r.example/', testBuild: 'yes' }), /^export const TEST_BUILD = false;$/m);
  assert.match(buildFactsModule({ voiceRelayUrl: 'wss://r.example/', testBuild: true }), /^export const TEST_BUILD = true;$/m);
  assert.equal(defaultFacts().testBuild, false);
});

test('the version has one source: config/app.json, for the native build, the pages and the package', () => {
  const config = JSON.parse(fs.readFileSync(new URL('../../../config/app.json', import.meta.url), 'utf8'));
  assert.equal(defaultFacts().version, config.version);
  const facts = (v) => buildFactsModule({ voiceRelayUrl: 'wss://r.example/', ...v });
  const script = facts({ version: config.version, channel: config.channel });
  assert.ok(script.includes(`export const VERSION = ${JSON.stringify(config.version)};`), script);
  assert.ok(script.includes(`export const CHANNEL = ${JSON.stringify(config.channel)};`), script);
  assert.equal(defaultFacts().channel, config.channel);
  assert.throws(() => facts({ version: null, channel: 'beta' }), /no version/);
  assert.throws(() => facts({ version: '1.5', channel: 'beta' }), /no version/);
  assert.throws(() => facts({ version: '1.5.0', channel: null }), /no release channel/);
  assert.throws(() => facts({ version: '1.5.0', channel: 'Beta 2' }), /no release channel/);
  assert.doesNotMatch(fs.readFileSync(new URL('../../../scripts/build-facts.mjs', import.meta.url), 'utf8'), /"beta"|'beta'/, 'the channel is written in config/app.json alone');
  const cmake = fs.readFileSync(new URL('../../../CMakeLists.txt', import.meta.url), 'utf8');
  assert.match(cmake, /string\(JSON OV_APP_VERSION GET "\$\{OV_CONFIG_SOURCE\}" version\)/);
  assert.doesNotMatch(cmake, /project\(orlavoce VERSION \d/, 'CMake reads the version, it does not repeat it');
  const pkg = JSON.parse(fs.readFileSync(new URL('../../../package.json', import.meta.url), 'utf8'));
  assert.equal(pkg.version, undefined, 'the private package carries no copy of the version');
  const header = fs.readFileSync(new URL('../../../config/build_config.h.in', import.meta.url), 'utf8');
  assert.doesNotMatch(header, /"Orlavoce"|net\.kelvara|\d+\.\d+\.\d+/, 'the native facts come from the configuration');
});

test('the overlay window\'s default size has one source: its entry in config/app.json', () => {
  const config = JSON.parse(fs.readFileSync(new URL('../../../config/app.json', import.meta.url), 'utf8'));
  const declared = config.windows.find((w) => w.label === 'overlay');
  assert.deepEqual({ ...OVERLAY_SIZE }, { width: declared.width, height: declared.height });
  assert.equal(OVERLAY_TITLE, declared.title);
  assert.match(buildFactsModule({ voiceRelayUrl: 'wss://r.example/', overlaySize: { width: 800, height: 500 } }),
    /^export const OVERLAY_SIZE = Object\.freeze\(\{ width: 800, height: 500 \}\);$/m);
  assert.throws(() => windowSize({ windows: [{ label: 'main', width: 1, height: 1 }] }, 'overlay'), /no size for the "overlay" window/);
  assert.throws(() => windowSize({ windows: [{ label: 'overlay', width: '1000', height: 650 }] }, 'overlay'), /no size/);
  // the pages take it from the facts module, never as numbers of their own
  for (const file of ['app/js/reader/geometry.js', 'app/desktop/overlay-window.js', 'app/desktop/overlay-mirror.js']) {
    const text = fs.readFileSync(new URL(`../../../${file}`, import.meta.url), 'utf8');
    assert.doesNotMatch(text, new RegExp(`\\b${declared.width}\\b[^\\n]*\\b${declared.height}\\b`), file);
  }
});
