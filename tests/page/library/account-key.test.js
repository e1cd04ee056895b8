import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, webcrypto } from 'node:crypto';
import { keyFor, emailKey, hasAccountKey, plainEmailKey, EMAIL_KEY_PREFIX } from '../../../app/js/library/account-key.js';

const noDigest = { randomUUID: () => webcrypto.randomUUID() };
const refusingDigest = { subtle: { digest: () => Promise.reject(new Error('insecure context')) } };

test('account keys of 8 to 128 safe characters are used as they are', async () => {
  const cases = [
    ['abcd1234', true], ['A'.repeat(128), true], ['a_b-C9zz', true],
    ['abc1234', false], ['A'.repeat(129), false], ['abcd.1234', false], ['abcd 1234', false],
    ['abcdé1234', false], [12345678, false], [null, false], [undefined, false],
  ];
  for (const [accountKey, valid] of cases) {
    const user = { accountKey, email: 'reader@example.com' };
    assert.equal(hasAccountKey(user), valid, String(accountKey));
    const key = await keyFor(user);
    if (valid) assert.equal(key, accountKey);
    else assert.equal(key, await emailKey('reader@example.com'), String(accountKey));
  }
});

test('the e-mail key is "e" and 16 bytes of SHA-256 over the prefix and the address', async () => {
  assert.equal(EMAIL_KEY_PREFIX.length, 33);
  assert.match(EMAIL_KEY_PREFIX, /^[a-z]+(-[a-z]+)*:$/);
  const key = await emailKey('reader@example.com');
  const expected = 'e' + createHash('sha256').update(EMAIL_KEY_PREFIX + 'reader@example.com', 'utf8').digest('hex').slice(0, 32);
  assert.equal(key, expected);
  assert.equal(key.length, 33);
  assert.equal(await emailKey('  READER@Example.COM \n'), key);
  assert.notEqual(await emailKey('reader2@example.com'), key);
});

test('no key without a user or an address', async () => {
  for (const user of [null, undefined, 'x', {}, { email: '' }, { email: '   ' }, { email: 42 }, { accountKey: 'short', email: ' ' }]) {
    assert.equal(await keyFor(user), null, JSON.stringify(user));
  }
});

test('without a digest the e-mail key never joins two addresses', async () => {
  const addresses = [
    'a.b@x', 'a_b@x', 'a-b@x', 'a+b@x', 'ab@x', 'a%2eb@x', 'a%b@x', 'a.b@x.y', 'a.b@xy',
    '\u00e9@x', 'e@x', 'e\u0301@x',
    'x'.repeat(70) + 'a@example.com', 'x'.repeat(70) + 'b@example.com',
  ];
  for (const cryptoImpl of [noDigest, refusingDigest, null, {}]) {
    const keys = await Promise.all(addresses.map((a) => emailKey(a, cryptoImpl)));
    assert.equal(new Set(keys).size, addresses.length, keys.join(' '));
    for (const k of keys) {
      assert.ok(!hasAccountKey({ accountKey: k }), `${k} must not look like an account key`);
      assert.doesNotMatch(k, /^e[0-9a-f]{32}$/, 'nor like a digest key');
    }
  }
  assert.equal(await emailKey('  A.B@X ', noDigest), plainEmailKey('a.b@x'));
  assert.equal(plainEmailKey('a.b@x'), 'e:a%2eb%40x');
  assert.equal(await keyFor({ accountKey: 'bad.key', email: 'A.B@x' }, noDigest), 'e:a%2eb%40x');
});
