import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  countLine, folderCounts, metaLine, noMatchText, rangeIds, shownRows, sortRows,
} from '../../../app/js/library/library-list.js';

const items = [
  { id: 1, name: 'beta talk', folder: 'Talks', count: 300, localUpdated: 10 },
  { id: 2, name: 'Alpha', folder: 'Talks/May', count: 20, localUpdated: 30, pinned: true },
  { id: 3, name: 'Gamma', folder: '', count: 5, localUpdated: 20 },
  { id: 4, name: 'delta', folder: 'Archive', count: 100, updated: '1970-01-01T00:00:00.040Z', localUpdated: 1 },
  { id: 5, name: 'Epsilon', folder: '', count: 100, localUpdated: 20 },
];
const names = (rows) => rows.map((r) => r.name);

test('rows shown for a view and a query', () => {
  const cases = [
    ['all scripts', null, '', ['beta talk', 'Alpha', 'Gamma', 'delta', 'Epsilon']],
    ['no folder', '', '', ['Gamma', 'Epsilon']],
    ['exactly the viewed folder', 'Talks', '', ['beta talk']],
    ['a query searches every folder by name', 'Archive', ' ALPHA ', ['Alpha']],
    ['a query matches folder paths', null, 'talks', ['beta talk', 'Alpha']],
  ];
  for (const [name, view, q, out] of cases) assert.deepEqual(names(shownRows(items, view, q)), out, name);
});

test('sorting keeps pinned scripts first', () => {
  const cases = [
    ['recent: later of local and server time, ties by id', 'recent', ['Alpha', 'delta', 'Epsilon', 'Gamma', 'beta talk']],
    ['name', 'name', ['Alpha', 'beta talk', 'delta', 'Epsilon', 'Gamma']],
    ['length', 'length', ['Alpha', 'Gamma', 'delta', 'Epsilon', 'beta talk']],
    ['unknown falls back to recent', 'nonsense', ['Alpha', 'delta', 'Epsilon', 'Gamma', 'beta talk']],
  ];
  for (const [name, sort, out] of cases) assert.deepEqual(names(sortRows(items, sort)), out, name);
});

test('folder counts include ancestors', () => {
  const { counts, unfiled } = folderCounts(items);
  assert.deepEqual(Object.fromEntries(counts), { Talks: 2, 'Talks/May': 1, Archive: 1 });
  assert.equal(unfiled, 2);
});

test('meta line texts', () => {
  const base = { count: 141, folder: 'Talks/May' };
  const cases = [
    ['plain', base, {}, '141 words · about 2 min'],
    ['pinned with folder', { ...base, pinned: true }, { showFolder: true }, 'Pinned · Talks / May · 141 words · about 2 min'],
    ['no folder label', { count: 1, folder: '' }, { showFolder: true }, 'No folder · 1 word · about 1 min'],
    ['empty script still a minute', { count: 0 }, {}, '0 words · about 1 min'],
    ['kept for the session', { ...base, _unsaved: true, dirty: true }, { inAccount: true }, '141 words · about 2 min · not saved on this device'],
    ['sync error', { ...base, dirty: true, syncError: 'too big' }, { inAccount: true }, '141 words · about 2 min · not synced: too big'],
    ['dirty', { ...base, dirty: true }, { inAccount: true }, '141 words · about 2 min · not synced yet'],
    ['guest draft beside an account', base, { guestDraftShown: true }, '141 words · about 2 min · on this device only'],
  ];
  for (const [name, item, opts, out] of cases) assert.equal(metaLine(item, opts), out, name);
});

test('count and no-match lines', () => {
  assert.equal(countLine(1, 0, false), '1 script');
  assert.equal(countLine(3, 1, false), '3 scripts · 1 change waiting to sync');
  assert.equal(countLine(3, 2, false), '3 scripts · 2 changes waiting to sync');
  assert.equal(countLine(3, 2, true), 'Loading scripts…');
  assert.equal(noMatchText('  zz ', 'Talks'), 'No scripts match “zz”');
  assert.equal(noMatchText('', 'Talks/May'), '“May” has no scripts yet. Drag scripts here, or choose Select → Move to…');
  assert.equal(noMatchText('', ''), 'No folder has no scripts yet. Drag scripts here, or choose Select → Move to…');
});

test('ranges run between the anchor and the row in either direction', () => {
  assert.deepEqual(rangeIds([5, 2, 9, 4], 2, 4), [2, 9, 4]);
  assert.deepEqual(rangeIds([5, 2, 9, 4], 4, 5), [5, 2, 9, 4]);
  assert.deepEqual(rangeIds([5, 2], 7, 2), [2], 'an anchor no longer shown');
});
