import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SETTINGS_DEFAULTS } from '../../../app/js/settings/settings.js';
import {
  captureSetup, cleanSetup, copyLook, loadSetups, MSG, parseSetupFile, PRESENTATION_RULES, setupFileText, snapshotText,
} from '../../../app/js/settings/setup-rules.js';

const colors = { bg: '#000000', ink: '#FFFFFF', dim: '#5e5e5e', cur: '#4da3ff', line: '#4da3ff' };

test('cleaning a setup', () => {
  const cases = [
    // [input, expected values or error]
    [[1], MSG.notObject],
    [null, MSG.notObject],
    ['{"fs":52}', MSG.notObject],
    [{ fs: 52, engine: 'deepgram', micId: 'x' }, { fs: 52 }],
    [{ glide: 2.5 }, 'Invalid glide'],
    [{ textWeight: '400' }, 'Invalid textWeight'],
    [{ fs: '52' }, 'Invalid fs'],
    [{ fs: 160 }, { fs: 160 }],
    [{ fs: 160.5 }, 'Invalid fs'],
    [{ letterSpace: -1 }, { letterSpace: -1 }],
    [{ cueSecs: 6 }, 'Invalid cueSecs'],
    [{ dim: 'true' }, 'Invalid dim'],
    [{ font: 'comic' }, 'Invalid font'],
    [{ textAlign: 'center', caps: true }, { textAlign: 'center', caps: true }],
    [{ cc: { ...colors, line: undefined } }, MSG.badColor],
    [{ cc: { ...colors, ink: 'white' } }, MSG.badColor],
    [{ cc: colors }, { cc: colors, scheme: 'custom' }],
    [{ scheme: 'user:s1', engine: 'auto' }, MSG.empty],
    [{}, MSG.empty],
  ];
  for (const [input, want] of cases) {
    const got = cleanSetup(input);
    if (typeof want === 'string') assert.deepEqual(got, { ok: false, error: want }, JSON.stringify(input));
    else assert.deepEqual(got, { ok: true, values: want }, JSON.stringify(input));
  }
});

test('capturing writes every rule key in order, then the colours on screen as custom', () => {
  const s = { ...structuredClone(SETTINGS_DEFAULTS), scheme: 'pure' };
  const shown = { bg: '#000000', ink: '#ffffff', dim: '#5e5e5e', cur: '#4da3ff' };
  const got = captureSetup(s, shown);
  assert.equal(got.ok, true);
  assert.deepEqual(Object.keys(got.values), [...PRESENTATION_RULES.map(([k]) => k), 'cc', 'scheme']);
  assert.deepEqual(got.values.cc, { ...shown, line: '#4da3ff' });
  assert.equal(got.values.scheme, 'custom');
  assert.deepEqual(captureSetup({ ...s, fs: 999 }, shown), { ok: false, error: 'Invalid fs' });
});

const fileOf = (values, extra = {}) => JSON.stringify({ format: 'orlavoce-reading-setup', version: 1, name: 'Studio A', values, ...extra });

test('importing a setup file', () => {
  const cases = [
    // [text, size or null for its length, expected]
    [fileOf({ fs: 52, engine: 'deepgram' }), null, { ok: true, name: 'Studio A', values: { fs: 52 } }],
    [fileOf({ fs: 52 }, { name: undefined }), null, { ok: true, name: 'Imported setup', values: { fs: 52 } }],
    [fileOf({ fs: 52 }, { name: 'x'.repeat(80) }), null, { ok: true, name: 'x'.repeat(60), values: { fs: 52 } }],
    [fileOf({ fs: 52 }, { version: '1' }), null, { ok: false, error: MSG.notOurs }],
    [fileOf({ fs: 52 }, { format: 'other' }), null, { ok: false, error: MSG.notOurs }],
    ['[1,2]', null, { ok: false, error: MSG.notOurs }],
    [fileOf({ glide: 2.5 }), null, { ok: false, error: 'Invalid glide' }],
    [fileOf('fs'), null, { ok: false, error: MSG.notObject }],
    [fileOf({ fs: 52 }), 32769, { ok: false, error: MSG.tooBig }],
  ];
  for (const [text, size, want] of cases) assert.deepEqual(parseSetupFile(text, size ?? text.length), want, text.slice(0, 80));
  const bad = parseSetupFile('{"format":', 10);
  assert.equal(bad.ok, false);
  assert.ok(bad.error.length > 0);
});

test('a file of exactly 32 KB is read; one byte more is refused', () => {
  const base = fileOf({ fs: 52 }, { pad: '' });
  const text = base.replace('"pad":""', `"pad":"${'p'.repeat(32768 - base.length)}"`);
  assert.equal(Buffer.byteLength(text), 32768);
  assert.equal(parseSetupFile(text, 32768).ok, true);
  assert.equal(parseSetupFile(`${text} `, 32769).error, MSG.tooBig);
});

test('an exported file imports back to the same values', () => {
  const got = captureSetup({ ...structuredClone(SETTINGS_DEFAULTS), fs: 80, eye: 45 }, null);
  const text = setupFileText('  Morning show  ', got.values);
  assert.match(text, /^\{\n  "format": "orlavoce-reading-setup",\n  "version": 1,\n  "name": "Morning show",/);
  assert.deepEqual(parseSetupFile(text, text.length), { ok: true, name: 'Morning show', values: got.values });
  assert.equal(JSON.parse(setupFileText('   ', got.values)).name, 'My reading setup');
});

test('stored setups: damaged entries dropped, at most 50 kept', () => {
  const good = { name: 'A', values: { fs: 60 } };
  const stored = [good, { name: 3, values: { fs: 60 } }, { name: 'tight', values: { fs: 9999 } }, 'x', ...Array(60).fill(good)];
  const list = loadSetups(stored);
  assert.equal(list.length, 50);
  assert.deepEqual(list[0], good);
  assert.deepEqual(loadSetups({ not: 'a list' }), []);
});

test('my defaults copy only the look', () => {
  const s = { ...structuredClone(SETTINGS_DEFAULTS), camId: 'cam', engine: 'browser' };
  const look = copyLook(s);
  assert.equal('camId' in look, false);
  assert.equal('engine' in look, false);
  assert.notEqual(look.cc, s.cc);
  assert.deepEqual(look.cc, s.cc);
  assert.equal(snapshotText(null, () => ''), 'none saved yet');
  assert.equal(snapshotText({ __at: 0 }, () => '1/1/1970'), 'saved 1/1/1970');
  assert.equal(snapshotText({ __at: 'x' }, () => { throw new Error('no'); }), 'saved');
});
