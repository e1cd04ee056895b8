// First-run setup's record and where a launch resumes it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RECORD_KEY, boldParts, clock, launchEmail, readRecord, resumeStep, writeRecord } from '../../../app/js/onboarding/onboarding-record.js';
import { memoryStorage } from '../lib/memory-storage.mjs';

test('where a launch starts the setup', () => {
  const cases = [
    // [record, launch arguments, start]
    [{}, [], -1],
    [{ done: true }, [], null],
    [{ done: true }, ['--onboarding'], -1],
    [{ step: 3, signedIn: true }, [], 3],
    [{ step: 3, signedIn: true }, ['--onboarding'], -1],
    [{ step: 3, signedIn: false }, [], -1],
    [{ step: 99, signedIn: true }, [], 6],
    [{ step: -4, signedIn: true }, [], 0],
    [{ step: '2.7', signedIn: true }, [], 2],
    [{ step: 'x', signedIn: true }, [], 0],
  ];
  for (const [rec, args, want] of cases) assert.equal(resumeStep(rec, args, 7), want, `${JSON.stringify(rec)} ${args}`);
});

test('the record survives storage that holds nothing, junk or refuses', () => {
  const store = memoryStorage();
  assert.deepEqual(readRecord(store), {});
  writeRecord({ step: 2, done: false, signedIn: true }, store);
  assert.deepEqual(readRecord(store), { step: 2, done: false, signedIn: true });
  store.setItem(RECORD_KEY, '"text"');
  assert.deepEqual(readRecord(store), {});
  store.setItem(RECORD_KEY, '{broken');
  assert.deepEqual(readRecord(store), {});
  const refusing = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('full'); } };
  assert.deepEqual(readRecord(refusing), {});
  assert.doesNotThrow(() => writeRecord({ step: 1 }, refusing));
});

test('the e-mail a test launch names, the last one winning', () => {
  assert.equal(launchEmail([]), null);
  assert.equal(launchEmail(['--onboarding', '--onboarding-email=a@b.c']), 'a@b.c');
  assert.equal(launchEmail(['--onboarding-email=a@b.c', 7, '--onboarding-email=d@e.f']), 'd@e.f');
});

test('fixed texts split into plain and bold parts, &amp; as &', () => {
  const cases = [
    ['plain', [{ text: 'plain', bold: false }]],
    ['Press <b>Next</b>.', [{ text: 'Press ', bold: false }, { text: 'Next', bold: true }, { text: '.', bold: false }]],
    ['<b>Mic &amp; camera</b>', [{ text: 'Mic & camera', bold: true }]],
    ['<i>not bold</i>', [{ text: '<i>not bold</i>', bold: false }]],
    ['', []],
  ];
  for (const [markup, want] of cases) assert.deepEqual(boldParts(markup), want, markup);
});

test('the practice clock reads m:ss', () => {
  const cases = [[30, '0:30'], [5, '0:05'], [60, '1:00'], [125, '2:05'], [0, '0:00']];
  for (const [s, want] of cases) assert.equal(clock(s), want);
});
