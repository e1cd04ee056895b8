import { test } from 'node:test';
import assert from 'node:assert/strict';
import { allPickedIn, createViewState, dragIdsIn, leaveFolderIn, openFolderIn, pickAllIn, pruneIn, renameViewed,
  setSelectingIn, settleFolder, togglePickIn } from '../../../app/js/library/library-view-state.js';
import { commonFolder, deleteFolderText } from '../../../app/js/library/library-folder-actions.js';
import { dragKind, loadStateText } from '../../../app/js/library/library-render.js';
import { textFieldFocused } from '../../../app/js/library/library-controls.js';
import { DRAG_TYPE } from '../../../app/js/library/script-row-view.js';

const state = (over = {}) => Object.assign(createViewState(), over, { picked: new Set(over.picked || []) });

test('picking: a click toggles one row, a shift-click the shown range from the last click', () => {
  const cases = [
    [{ shown: [1, 2, 3, 4] }, [[2, false]], [2], 'one'],
    [{ shown: [1, 2, 3, 4] }, [[2, false], [2, false]], [], 'twice is none'],
    [{ shown: [1, 2, 3, 4] }, [[1, false], [3, true]], [1, 2, 3], 'range down'],
    [{ shown: [1, 2, 3, 4] }, [[4, false], [2, true]], [2, 3, 4], 'range up'],
    [{ shown: [1, 2, 3, 4] }, [[3, true]], [3], 'a shift-click with no anchor picks one'],
    [{ shown: [1, 2, 3, 4], picked: [1, 2, 3] }, [[1, false], [3, true]], [], 'a range from an unpicked row clears it'],
  ];
  for (const [over, clicks, want, why] of cases) {
    const vs = state(over);
    for (const [id, range] of clicks) togglePickIn(vs, id, range);
    assert.deepEqual([...vs.picked].sort(), want, why);
  }
});

test('select all picks the shown rows, or clears them when all are picked', () => {
  const cases = [
    [[], [1, 2], [1, 2]],
    [[1], [1, 2], [1, 2]],
    [[1, 2], [1, 2], []],
    [[1, 2, 9], [1, 2], [9]],
    [[5], [], [5]],
  ];
  for (const [picked, ids, want] of cases) {
    const vs = state({ picked });
    pickAllIn(vs, ids);
    assert.deepEqual([...vs.picked].sort(), want, `${picked} over ${ids}`);
  }
  assert.equal(allPickedIn(state(), []), false, 'no rows are not all picked');
});

test('the viewed folder follows the folders', () => {
  const cases = [
    ['opening another folder forgets picks', (vs) => openFolderIn(vs, 'B'), { folder: 'A', picked: [1] }, { folder: 'B', picked: [] }],
    ['opening the same folder keeps them', (vs) => openFolderIn(vs, 'A'), { folder: 'A', picked: [1] }, { folder: 'A', picked: [1] }],
    ['a folder that is gone', (vs) => settleFolder(vs, ['B'], 1), { folder: 'A' }, { folder: null, picked: [] }],
    ['no folder with nothing unfiled', (vs) => settleFolder(vs, ['B'], 0), { folder: '' }, { folder: null, picked: [] }],
    ['no folder without folders', (vs) => settleFolder(vs, [], 3), { folder: '' }, { folder: null, picked: [] }],
    ['no folder kept', (vs) => settleFolder(vs, ['B'], 2), { folder: '' }, { folder: '', picked: [] }],
    ['leaving a deleted parent', (vs) => leaveFolderIn(vs, 'A/B'), { folder: 'A/B/C' }, { folder: 'A', picked: [] }],
    ['leaving a deleted top folder', (vs) => leaveFolderIn(vs, 'A'), { folder: 'A/B' }, { folder: null, picked: [] }],
    ['another folder deleted', (vs) => leaveFolderIn(vs, 'X'), { folder: 'A' }, { folder: 'A', picked: [] }],
    ['renamed above', (vs) => renameViewed(vs, 'A', 'Z'), { folder: 'A/B' }, { folder: 'Z/B', picked: [] }],
    ['renamed elsewhere', (vs) => renameViewed(vs, 'X', 'Z'), { folder: 'A/B' }, { folder: 'A/B', picked: [] }],
  ];
  for (const [why, act, over, want] of cases) {
    const vs = state(over);
    act(vs);
    assert.deepEqual({ folder: vs.folder, picked: [...vs.picked] }, want, why);
  }
});

test('selection mode, drags and pruning', () => {
  const vs = state({ picked: [1], anchor: 1 });
  setSelectingIn(vs, true);
  assert.deepEqual([vs.selecting, vs.picked.size, vs.anchor], [true, 0, null], 'entering clears');
  Object.assign(vs, { shown: [3, 1, 2] });
  vs.picked = new Set([1, 3]);
  assert.deepEqual(dragIdsIn(vs, 1), [3, 1], 'a picked row drags the picked rows in shown order');
  assert.deepEqual(dragIdsIn(vs, 2), [2], 'an unpicked row drags alone');
  pruneIn(vs, (id) => id !== 3, false);
  assert.deepEqual([...vs.picked], [1], 'a gone script is unpicked');
  pruneIn(vs, () => true, true);
  assert.deepEqual([vs.selecting, vs.picked.size], [false, 0], 'an empty library ends selection');
  vs.selecting = false;
  vs.picked = new Set([1]);
  assert.deepEqual(dragIdsIn(vs, 1), [1], 'outside selection mode a row drags alone');
});

test('words and kinds the view decides without the page', () => {
  assert.equal(deleteFolderText('Talks', 1, false, 'No folder'), '“Talks” holds 1 script. Move it to No folder, or delete it with the folder?');
  assert.equal(deleteFolderText('Talks', 3, true, '“Work”'),
    '“Talks” holds 3 scripts (including its subfolders). Move them to “Work”, or delete them with the folder?');
  for (const [items, want] of [[[{ folder: 'A' }, { folder: 'A' }], 'A'], [[{ folder: 'A' }, { folder: 'B' }], ''], [[{}, { folder: '' }], '']]) {
    assert.equal(commonFolder(items), want);
  }
  for (const [types, want] of [[[DRAG_TYPE], 'move'], [[DRAG_TYPE, 'Files'], 'move'], [['Files'], 'copy'], [['text/plain'], null]]) {
    assert.equal(dragKind({ types }), want, types.join());
  }
  assert.equal(dragKind(null), null);
  assert.deepEqual(['ready', 'loading', 'error'].map((s) => loadStateText(s).split(' ')[0]), ['', 'Loading', 'Could']);
  const field = (tagName, type, isContentEditable = false) => ({ tagName, type, isContentEditable });
  const cases = [[field('INPUT', 'text'), true], [field('INPUT', 'checkbox'), false], [field('INPUT', 'button'), false],
    [field('TEXTAREA'), true], [field('DIV', undefined, true), true], [field('BUTTON'), false], [null, false]];
  for (const [a, want] of cases) assert.equal(textFieldFocused(a), want, JSON.stringify(a));
});
