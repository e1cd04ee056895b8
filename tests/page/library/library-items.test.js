import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createItemRules, sameContent, sameMeta, snapshot, restore } from '../../../app/js/library/library-items.js';
import { installDomParser } from './helpers.js';

installDomParser();
const rules = () => createItemRules({ now: () => 1000, crypto: null, random: () => 0.5 });

test('a change is cleaned before it touches an item', () => {
  const cases = [
    // [patch, the cleaned patch's expected fields, fields that must be absent]
    [{ name: '  Talk  ' }, { name: 'Talk' }, []],
    [{ name: 'x'.repeat(300) }, { name: 'x'.repeat(100) }, []],
    [{ folder: ' /Work//Talks/ ' }, { folder: 'Work/Talks' }, []],
    [{ rich: '<p>Hi<script>bad()</script></p>', text: 'stale' }, { rich: '<p>Hi</p>' }, ['text']],
    [{ rich: null, text: 'plain' }, { rich: null, text: 'plain' }, []],
    [{ pinned: true }, { pinned: true }, ['name', 'folder']],
  ];
  for (const [patch, expected, absent] of cases) {
    const out = rules().cleanContent(patch);
    for (const [k, v] of Object.entries(expected)) assert.deepEqual(out[k], v, `${JSON.stringify(patch)}: ${k}`);
    for (const k of absent) assert.ok(!(k in out), `${JSON.stringify(patch)}: no ${k}`);
  }
});

test('a patch on an item: undefined removes, rich text drops the plain text, the count follows', () => {
  const cases = [
    [{ name: 'A', text: 'one two' }, { text: 'one two three' }, { name: 'A', text: 'one two three', count: 3 }],
    [{ name: 'A', text: 'one two' }, { rich: '<p>four</p>' }, { name: 'A', rich: '<p>four</p>', text: undefined, count: 1 }],
    [{ name: 'A', text: 'one', syncError: 'x' }, { syncError: undefined }, { syncError: undefined, count: 1 }],
  ];
  for (const [item, patch, expected] of cases) {
    rules().applyPatch(item, patch);
    for (const [k, v] of Object.entries(expected)) assert.deepEqual(item[k], v, `${JSON.stringify(patch)}: ${k}`);
  }
});

test('new items: a page-load id per library, a cid, a count when none is given', () => {
  const r = rules();
  const cases = [
    [{ name: 'A', text: 'one two' }, { id: 1, count: 2, localUpdated: 1000, folder: '', pinned: false }],
    [{ name: 'B', text: 'one two', count: 7 }, { id: 2, count: 7 }],
    [{ name: 'C', text: 'one', count: NaN }, { id: 3, count: 1 }],
  ];
  for (const [entry, expected] of cases) {
    const item = r.newItem(entry);
    for (const [k, v] of Object.entries(expected)) assert.deepEqual(item[k], v, `${entry.name}: ${k}`);
    assert.match(item.cid, /^c[0-9a-z]{1,24}$/);
  }
  assert.equal(rules().newItem({ name: 'D', text: 'x' }).id, 1, 'another library counts on its own');
});

test('same content and same folder and pin', () => {
  const a = { name: 'A', rich: null, text: 'w', folder: 'F', pinned: true };
  const cases = [
    [{ name: 'A', text: 'w' }, true, true],
    [{ name: 'A', text: 'w', folder: 'F', pinned: true }, true, true],
    [{ name: 'A', text: 'w', folder: '' }, false, false],
    [{ name: 'A', text: 'w', pinned: false }, false, false],
    [{ name: 'B', text: 'w' }, false, true],
    [{ name: 'A', text: 'w', rich: '<p>w</p>' }, false, true],
  ];
  for (const [b, content, meta] of cases) {
    assert.equal(sameContent(a, b), content, `content ${JSON.stringify(b)}`);
    assert.equal(sameMeta(a, b), meta, `meta ${JSON.stringify(b)}`);
  }
});

test('a snapshot puts every stored field back, removing those that were absent', () => {
  const item = { name: 'A', text: 'w', dirty: true, id: 4 };
  const snap = snapshot(item);
  Object.assign(item, { name: 'B', serverId: 's1', dirty: false });
  restore(item, snap);
  assert.deepEqual(item, { name: 'A', text: 'w', dirty: true, id: 4 });
});
