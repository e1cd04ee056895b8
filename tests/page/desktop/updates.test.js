// The updates section outside the web view: "kv:update-ready" puts one note under the
// keep-above row, and a page that loads after the announcement asks for the staged version.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { fakeElement, loadSections, settle } from './fake-host.mjs';

const SECTIONS = ['handle', 'updates'];

function page({ withRow = true } = {}) {
  const byId = new Map();
  const row = fakeElement('section');
  row.classList.add('set-group');
  const toggle = fakeElement('button');
  toggle.parentNode = row;
  const doc = {
    createElement: (tag) => fakeElement(tag),
    getElementById: (id) => byId.get(id) || null,
  };
  const origAppend = row.appendChild;
  row.appendChild = (c) => {
    if (c.id) byId.set(c.id, c);
    return origAppend(c);
  };
  const addRow = () => byId.set('kv-top', toggle);
  if (withRow) addRow();
  return { doc, row, addRow, notes: () => row.children.filter((c) => c.id === 'kv-update-note') };
}

function load({ staged = null, withRow = true } = {}) {
  const p = page({ withRow });
  const host = loadSections(SECTIONS, {
    doc: p.doc,
    answer: (cmd) => (cmd === 'update_staged' ? staged : null),
  });
  return { ...p, ...host };
}

test('the announcement adds one note under the keep-above row', async () => {
  const { emit, notes } = load();
  await settle();
  assert.equal(notes().length, 0);
  emit('kv:update-ready', '1.5.16');
  emit('kv:update-ready', '1.5.16');
  assert.equal(notes().length, 1);
  const [note] = notes();
  assert.equal(note.textContent, 'Version 1.5.16 ready \u2014 restart to apply');
  assert.deepEqual(note.style, { color: 'var(--ok, #8FE0B0)', fontSize: '11px', marginTop: '4px' });
});

test('without the keep-above row the announcement shows nothing', async () => {
  const { emit, notes } = load({ withRow: false });
  await settle();
  emit('kv:update-ready', '1.5.16');
  assert.equal(notes().length, 0);
});

test('a page that loads after the announcement asks for the staged version', async () => {
  const cases = [
    // [staged answer, notes expected]
    ['1.5.16', ['Version 1.5.16 ready \u2014 restart to apply']],
    [null, []],
    ['', []],
  ];
  for (const [staged, expected] of cases) {
    const { calls, notes } = load({ staged });
    await settle();
    assert.deepEqual(calls.filter(([c]) => c === 'update_staged'), [['update_staged', {}]]);
    assert.deepEqual(notes().map((n) => n.textContent), expected, String(staged));
  }
});

test('the staged version waits for the keep-above row to be added', async () => {
  mock.timers.enable({ apis: ['setInterval'] });
  try {
    const { notes, addRow } = load({ staged: '1.5.16', withRow: false });
    await settle();
    mock.timers.tick(500);
    assert.equal(notes().length, 0);
    addRow();
    mock.timers.tick(100);
    assert.equal(notes().length, 1);
  } finally {
    mock.timers.reset();
  }
});

test('in an ordinary browser the section does nothing', () => {
  const { D } = loadSections(SECTIONS, { framework: false });
  assert.equal(D, undefined);
});
