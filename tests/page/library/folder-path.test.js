import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  allFolders, cleanFolder, depthOf, folderFromInput, folderLabel, isUnder, leafOf, parentOf, remapPath,
} from '../../../app/js/library/folder-path.js';

const seg40 = (c) => c.repeat(40);

test('cleanFolder', () => {
  const cases = [
    ['not a string', 42, ''],
    ['empty', '', ''],
    ['segments trimmed, empty and dot segments dropped', ' a / /./ b /../c ', 'a/b/c'],
    ['control characters removed', 'a\u0000b/\u007fc\u001f', 'ab/c'],
    ['segment cut to 60 then trimmed', 'x'.repeat(59) + ' yyy', 'x'.repeat(59)],
    ['first five segments kept', 'a/b/c/d/e/f/g', 'a/b/c/d/e'],
    ['seven 40-character segments keep four', 'abcdefg'.split('').map(seg40).join('/'), 'abcd'.split('').map(seg40).join('/')],
    ['input cut to 1,000 characters first', 'a/' + 'b'.repeat(1200), 'a/' + 'b'.repeat(60)],
  ];
  for (const [name, input, out] of cases) assert.equal(cleanFolder(input), out, name);
});

test('derived terms', () => {
  const cases = [
    ['', '', '', 0, 'No folder'],
    ['Talks', '', 'Talks', 1, 'Talks'],
    ['Talks/2026/May', 'Talks/2026', 'May', 3, 'Talks / 2026 / May'],
  ];
  for (const [path, parent, leaf, depth, label] of cases) {
    assert.deepEqual([parentOf(path), leafOf(path), depthOf(path), folderLabel(path)], [parent, leaf, depth, label], path);
  }
  assert.equal(isUnder('Talks', 'Talks'), true);
  assert.equal(isUnder('Talks/2026', 'Talks'), true);
  assert.equal(isUnder('Talks 2', 'Talks'), false, 'a shared prefix is not a parent');
  assert.equal(remapPath('A/B/C', 'A/B', 'X'), 'X/C');
  assert.equal(remapPath('A/B', 'A/B', ''), '');
  assert.equal(remapPath('A/BC', 'A/B', 'X'), 'A/BC');
});

test('typed folder names', () => {
  const five = 'a/b/c/d/e';
  const cases = [
    ['blank', '', '   ', false, { error: 'Type a folder name.' }],
    ['only a slash', '', '/', false, { error: 'Type a folder name.' }],
    ['slash in a rename', '', 'a/b', true, { error: 'A folder name cannot contain “/”.' }],
    ['dot segment', '', './x', false, { error: 'A folder cannot be named “.” or “..”.' }],
    ['long segment', '', 'x'.repeat(61), false, { error: 'Folder names can be up to 60 characters.' }],
    ['stray spaces and empty segments', 'Top', '  one /  / two  ', false, { path: 'Top/one/two' }],
    ['a sixth level', five, 'f', false, { error: 'Folders can be nested at most 5 levels deep.' }],
    ['too long', 'abcd'.split('').map(seg40).join('/'), seg40('z') + 'z', false, { error: 'That folder path is too long (200 characters at most).' }],
    ['control characters', '', 'Ne\u0007ws', false, { path: 'News' }],
  ];
  for (const [name, parent, typed, single, out] of cases) assert.deepEqual(folderFromInput(parent, typed, single), out, name);
});

test('the full folder list holds ancestors and sorts like a person would', () => {
  const items = [{ folder: 'Talks/Week 10' }, { folder: '' }, { folder: 'Talks/Week 9' }, { folder: 'Écoles' }];
  assert.deepEqual(allFolders(items, ['archive/Old', 'Talks']), ['archive', 'archive/Old', 'Écoles', 'Talks', 'Talks/Week 9', 'Talks/Week 10']);
  const sorted = allFolders([{ folder: 'Week 10' }, { folder: 'Week 9' }, { folder: 'apple' }], []);
  assert.deepEqual(sorted, ['apple', 'Week 9', 'Week 10']);
});
