import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAppBar, legalNoticeDue, keepLegalNoticeDismissed, versionBadge, STILL_SAVING } from '../../../app/js/shell/app-bar.js';
import { createStore } from '../../../app/js/shell/store.js';
import { memoryStorage } from '../lib/memory-storage.mjs';

function bar({ answers, teardown } = {}) {
  const calls = [];
  const queue = [...(answers || [])];
  const fetch = async (url, init) => {
    calls.push(`fetch ${init.method || 'GET'} ${url}`);
    const a = queue.shift();
    if (a instanceof Error) throw a;
    return { status: a.status, text: async () => a.text };
  };
  const record = (prefix) => new Proxy({}, { get: (_t, name) => (...args) => { calls.push(`${prefix}.${String(name)}${args.length && args[0] !== undefined ? ` ${JSON.stringify(args[0])}` : ''}`); } });
  const b = createAppBar({
    fetch,
    libAccount: record('lib'),
    view: record('view'),
    teardown,
    say: (text, bad) => calls.push(`say ${bad ? 'bad ' : ''}${text}`),
    navigate: (path) => calls.push(`navigate ${path}`),
    timers: { setTimeout: () => 0, clearTimeout: () => {} },
  });
  return { b, calls };
}

test('what the signed-in check shows and tells the library', async () => {
  const user = { accountKey: 'acct_a', email: 'a@example.com' };
  const cases = [
    ['signed in, with the terms revision', { status: 200, text: JSON.stringify({ user, legal: { revision: 'r2' } }) },
      ['view.signedIn "r2"', `lib.signedIn ${JSON.stringify(user)}`]],
    ['signed in, no revision', { status: 200, text: JSON.stringify({ user }) }, ['view.signedIn null', `lib.signedIn ${JSON.stringify(user)}`]],
    ['signed out', { status: 200, text: JSON.stringify({ user: null }) }, ['view.signedOut', 'lib.signedOut']],
    ['refused', { status: 401, text: '' }, ['lib.signedOut', 'view.unknown']],
    ['forbidden', { status: 403, text: '' }, ['lib.signedOut', 'view.unknown']],
    ['busy', { status: 503, text: '' }, ['lib.unreachable', 'view.unknown']],
    ['a portal page', { status: 200, text: '<html>' }, ['lib.unreachable', 'view.unknown']],
    ['a list, not an answer', { status: 200, text: '[]' }, ['lib.unreachable', 'view.unknown']],
    ['no network', new TypeError('offline'), ['lib.unreachable', 'view.unknown']],
  ];
  for (const [name, answer, want] of cases) {
    const { b, calls } = bar({ answers: [answer] });
    await b.refreshAppBar();
    assert.deepEqual(calls, ['fetch GET /api/auth/me', ...want], name);
  }
});

test('a late answer is dropped for the newer check', async () => {
  let release;
  const late = new Promise((r) => { release = r; });
  const calls = [];
  const b = createAppBar({
    fetch: (url) => (calls.length ? Promise.resolve({ status: 200, text: async () => '{"user":null}' }) : (calls.push(url), late)),
    libAccount: { signedIn: () => calls.push('signedIn'), signedOut: () => calls.push('signedOut'), unreachable() {} },
    view: { signedIn() {}, signedOut() {}, unknown() {} },
    timers: { setTimeout: () => 0, clearTimeout: () => {} },
  });
  const first = b.refreshAppBar();
  await b.refreshAppBar();
  release({ status: 200, text: async () => JSON.stringify({ user: { accountKey: 'acct_old' } }) });
  await first;
  assert.deepEqual(calls, ['/api/auth/me', 'signedOut']);
});

test('the page\'s own sign-out', async () => {
  const cases = [
    ['no teardown', undefined, [{ status: 204, text: '' }], ['lib.signOutData', 'fetch POST /api/auth/logout', 'navigate /'], true],
    ['the recording is still saving', async () => ({ recordingSaved: false }), [], [`say bad ${STILL_SAVING}`], false],
    ['the logout request fails', async () => ({ recordingSaved: true }), [new TypeError('offline')], ['lib.signOutData', 'fetch POST /api/auth/logout', 'navigate /'], true],
  ];
  for (const [name, teardown, answers, want, result] of cases) {
    const { b, calls } = bar({ answers, teardown });
    assert.equal(await b.webSignOut(), result, name);
    assert.deepEqual(calls, want, name);
  }
});

test('the terms notice and the version badge', () => {
  const store = createStore(memoryStorage());
  assert.equal(legalNoticeDue(store, 'r1', 'copy'), true);
  keepLegalNoticeDismissed(store, 'r1', 'copy');
  const cases = [['r1', 'copy', false], ['r2', 'copy', true], ['r1', 'new copy', true]];
  for (const [rev, copy, due] of cases) assert.equal(legalNoticeDue(store, rev, copy), due, `${rev}/${copy}`);
  const badges = [
    [['1.2.3', 'beta'], { text: '1.2.3 · beta', title: 'Orlavoce 1.2.3 (beta)' }],
    [['1.2.3', ''], { text: '1.2.3', title: 'Orlavoce 1.2.3' }],
  ];
  for (const [args, want] of badges) assert.deepEqual(versionBadge(...args), want, String(args));
});
