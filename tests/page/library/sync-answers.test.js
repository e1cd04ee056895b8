import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BACKOFF_MAX_MS, RETRY, RETRY_AFTER_MAX_MS, STOP, nextBackoff, retryAfterMs } from '../../../app/js/library/sync-outcomes.js';
import { pullAnswer } from '../../../app/js/library/sync-pull.js';
import { deleteAnswer } from '../../../app/js/library/sync-deletes.js';
import { confirmedId } from '../../../app/js/library/sync-changes.js';

const answer = (status, json = {}, garbled = false) => ({ status, json, garbled });

test('what a pulled page means before its rows are read', () => {
  const cases = [
    [{ net: true, json: {} }, RETRY, 'no connection'],
    [answer(401), 'refused', 'signed out'],
    [answer(403), 'refused', 'forbidden'],
    [answer(429), RETRY, 'busy'],
    [answer(503), RETRY, 'down'],
    [answer(404), STOP, 'no such endpoint'],
    [answer(200, {}, true), RETRY, 'a portal page'],
    [answer(200, { scripts: 'x' }), RETRY, 'not a list'],
    [answer(200, { scripts: [] }), null, 'the list, empty'],
  ];
  for (const [a, want, why] of cases) assert.equal(pullAnswer(a), want, why);
});

test('what the answer to one delete means', () => {
  const cases = [
    [answer(204), 'done'],
    [answer(404), 'done'],
    [answer(200, {}, true), 'again'],
    [answer(409, { script: { id: 'a' } }), 'kept'],
    [answer(409, {}), 'user'],
    [answer(429), 'busy'],
    [answer(500), 'busy'],
    [answer(401), 'refused'],
    [answer(403), 'refused'],
    [answer(422, { message: 'locked' }), 'user'],
  ];
  for (const [a, want] of cases) assert.equal(deleteAnswer(a), want, `${a.status}`);
});

test('waits: retry_after in seconds is capped, the back-off doubles to its ceiling', () => {
  for (const [json, want] of [[{}, 0], [{ retry_after: 'x' }, 0], [{ retry_after: -1 }, 0], [{ retry_after: 3 }, 3000],
    [{ retry_after: 1e9 }, RETRY_AFTER_MAX_MS]]) assert.equal(retryAfterMs(json), want, JSON.stringify(json));
  for (const [prev, want] of [[0, 2000], [2000, 4000], [BACKOFF_MAX_MS, BACKOFF_MAX_MS], [200_000, BACKOFF_MAX_MS]]) {
    assert.equal(nextBackoff(prev), want, `after ${prev}`);
  }
});

test('a confirmed id is a string or a number, as text', () => {
  for (const [j, want] of [[{ id: 'a1' }, 'a1'], [{ id: 7 }, '7'], [{}, null], [{ id: null }, null], [{ id: {} }, null]]) {
    assert.equal(confirmedId(j), want, JSON.stringify(j));
  }
});
