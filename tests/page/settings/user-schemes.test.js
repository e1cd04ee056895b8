import { test } from 'node:test';
import assert from 'node:assert/strict';
import { schemeColors } from '../../../app/js/settings/schemes.js';
import {
  addUserScheme, findUserScheme, migrateUserSchemes, removeUserScheme, schemeCountText, schemeOptions,
} from '../../../app/js/settings/user-schemes.js';

const cc = (n) => ({ ink: `#${n}${n}${n}${n}${n}${n}`, cur: '#222222', bg: '#333333', dim: '#444444', line: '#555555' });
const legacy = [{ name: 'One', cc: cc(1) }, { name: 'Two', cc: cc(7) }, { name: 'Three', cc: cc(9) }];

test('a list saved by position is converted once, and the setting follows its entry', () => {
  const cases = [
    // [scheme setting, expected setting after]
    ['user:2', 'user:s3'],
    ['user:0', 'user:s1'],
    ['user:3', 'custom'],
    ['pure', 'pure'],
  ];
  for (const [scheme, want] of cases) {
    const m = migrateUserSchemes(structuredClone(legacy), scheme);
    assert.equal(m.scheme, want, scheme);
    assert.equal(m.changed, true);
    assert.deepEqual(m.list.map((e) => e.id), ['s1', 's2', 's3']);
  }
  const again = migrateUserSchemes(migrateUserSchemes(legacy, 'user:1').list, 'user:s2');
  assert.equal(again.changed, false);
  assert.equal(again.scheme, 'user:s2');
});

test('damaged entries are dropped, colours cleaned', () => {
  const m = migrateUserSchemes([null, { name: 5, cc: {} }, { name: 'Ok', cc: { ink: 'FFFFFF', bg: 'red' } }], 'user:2');
  assert.deepEqual(m.list, [{ id: 's1', name: 'Ok', cc: { ink: '#ffffff' } }]);
  assert.equal(m.scheme, 'user:s1');
  assert.deepEqual(migrateUserSchemes('junk', 'studio').list, []);
});

test('deleting one scheme never moves another under a setting', () => {
  let list = migrateUserSchemes(legacy, 'studio').list;
  const third = 'user:s3';
  list = removeUserScheme(list, 'user:s2');
  assert.deepEqual(schemeColors(third, list), cc(9));
  assert.equal(findUserScheme(list, 'user:s2'), null);
  // A new scheme never takes a deleted one's id.
  const made = addUserScheme(list, '  Mine  ', { ...cc(5), extra: 'x' });
  assert.equal(made.scheme, 'user:s4');
  assert.equal(made.entry.name, 'Mine');
  assert.deepEqual(made.entry.cc, cc(5));
});

test('menu and count', () => {
  const list = [{ id: 's1', name: '<b>bold</b>', cc: cc(1) }];
  const opts = schemeOptions(list);
  assert.deepEqual(opts.slice(5).map((o) => [o.value, o.label]), [['user:s1', '<b>bold</b>'], ['custom', 'Custom colors']]);
  assert.deepEqual([0, 1, 2].map(schemeCountText), ['no saved schemes yet', '1 saved scheme', '2 saved schemes']);
});
