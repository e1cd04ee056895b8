// The website paths the account panel opens in the system browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { handoffTarget, isSitePath, shownPath } from '../../../app/js/account/site-paths.js';

test('only a root-relative path on the website counts', () => {
  const cases = [
    ['/account/settings', true], ['/', true], ['/terms?x=1', true],
    ['//evil.example/x', false], ['/\\evil.example', false], ['https://evil.example/', false],
    ['account', false], ['', false], [null, false], [42, false],
  ];
  for (const [p, want] of cases) assert.equal(isSitePath(p), want, String(p));
});

test('the hand-off opens its one-time path, or the destination itself', () => {
  const cases = [
    [{ path: '/auth/handoff/abc' }, '/auth/handoff/abc'],
    [{ path: '//evil.example/' }, '/account/settings'],
    [{ path: 42 }, '/account/settings'],
    [{}, '/account/settings'],
    [null, '/account/settings'],
    ['/auth/handoff/abc', '/account/settings'],
  ];
  for (const [reply, want] of cases) assert.equal(handoffTarget(reply, '/account/settings'), want, JSON.stringify(reply));
});

test('a one-time sign-in path is shown as the page it leads to', () => {
  assert.equal(shownPath('/auth/handoff/abc'), '/account/settings');
  assert.equal(shownPath('/terms'), '/terms');
});
