// The sign-in gate's reading of the account service's replies, its deadline, and the words
// for how a sign-out went.
import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { TEXT, carriedMessage, deadline, failureText, outcomeText, parse, present } from '../../../app/js/auth/auth-replies.js';

test('a 2xx reply is its JSON body, or null without one', () => {
  const cases = [
    [200, '{"user":{"email":"a@b.c"}}', { user: { email: 'a@b.c' } }],
    [204, '', null],
    [201, null, null],
    [299, 'not json', null],
  ];
  for (const [status, body, want] of cases) assert.deepEqual(parse(status, body), want, `${status} ${body}`);
});

test('any other reply throws its message, with the status and the JSON body', () => {
  const cases = [
    // [status, body, message, body kept]
    [401, '{"message":"Error: bad password"}', 'bad password', { message: 'Error: bad password' }],
    [403, '{"error":"refused","message":"  "}', 'refused', { error: 'refused', message: '  ' }],
    [500, '{"message":42}', '42', { message: 42 }],
    [502, '<html>gateway</html>', '<html>gateway</html>', null],
    [503, '', 'request failed (503)', null],
    [400, '[1,2]', '[1,2]', [1, 2]],
  ];
  for (const [status, body, message, kept] of cases) {
    assert.throws(() => parse(status, body), (e) => {
      assert.equal(e.message, message, body);
      assert.equal(e.status, status);
      assert.deepEqual(e.body, kept);
      return true;
    });
  }
});

test('present: a text with something in it, or a number', () => {
  const cases = [['x', true], [' ', false], ['', false], [0, true], [null, false], [undefined, false], [{}, false]];
  for (const [v, want] of cases) assert.equal(present(v), want, String(v));
});

test('a failed sign-in says the password is wrong only for a 401', () => {
  const err = (status, message) => Object.assign(new Error(message), { status });
  assert.equal(failureText(err(401, 'unauthorised')), TEXT.wrongPassword);
  assert.equal(failureText(err(429, 'Too many attempts')), 'Too many attempts');
  assert.equal(failureText('offline'), 'offline');
});

test('deadline: the answer in time, a time-out after it, and a late answer handed on', async (t) => {
  mock.timers.enable({ apis: ['setTimeout'] });
  t.after(() => mock.timers.reset());
  assert.equal(await deadline(Promise.resolve(7), 1000), 7);
  await assert.rejects(deadline(Promise.reject(new Error('no')), 1000), /no/);

  let answer;
  const late = [];
  const slow = deadline(new Promise((r) => { answer = r; }), 1000, (v) => late.push(v));
  mock.timers.tick(1000);
  await assert.rejects(slow, (e) => e.timedOut === true && e.message === TEXT.noAnswer);
  answer('key');
  await Promise.resolve();
  await Promise.resolve();
  assert.deepEqual(late, ['key']);
});

test('the sign-out outcome names what could not be done, and nothing when all was', () => {
  const cases = [
    [{ keychainCleared: true, revoked: true }, []],
    [{ keychainCleared: false, removalPending: true, revoked: true }, ['will try to remove it again at next launch']],
    [{ keychainCleared: false, revoked: true }, ['it has been revoked and no longer works']],
    [{ keychainCleared: false, revoked: false }, ['Not fully signed out', 'could not be reached to revoke']],
    [{ keychainCleared: true, revoked: false }, ['could not be reached to revoke']],
    [null, ['Not fully signed out', 'could not be reached to revoke']],
  ];
  for (const [reply, parts] of cases) {
    const text = outcomeText(reply);
    if (!parts.length) assert.equal(text, '', JSON.stringify(reply));
    for (const p of parts) assert.ok(text.includes(p), `${JSON.stringify(reply)}: ${text}`);
  }
});

test('the message carried over a sign-out reload', () => {
  const cases = [
    [JSON.stringify({ kind: 'msg', text: 'Signed out.' }), { kind: 'msg', text: 'Signed out.' }],
    [JSON.stringify({ kind: 'notice', text: 'Could not sign out.' }), { kind: 'notice', text: 'Could not sign out.' }],
    [JSON.stringify({ text: 'x' }), { kind: 'notice', text: 'x' }],
    [JSON.stringify({ kind: 'msg', text: '   ' }), null],
    [JSON.stringify({ kind: 'msg' }), null],
    ['{broken', null],
    [null, null],
  ];
  for (const [raw, want] of cases) assert.deepEqual(carriedMessage(raw), want, String(raw));
});
