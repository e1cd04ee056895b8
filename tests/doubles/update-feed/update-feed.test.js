// The update-feed double itself: its manifest names a package it serves, the package is a tar
// archive, the signature verifies with the published key (and not with the other one), and
// the faults do what they say.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import zlib from 'node:zlib';
import { startUpdateFeed, PLATFORM } from './index.js';

const feed = await startUpdateFeed();
after(() => feed.close());

function publicKeyOf(pubkeyB64) {
  const line = Buffer.from(pubkeyB64, 'base64').toString().split('\n')[1];
  const raw = Buffer.from(line, 'base64');
  const spki = Buffer.concat([Buffer.from('302a300506032b6570032100', 'hex'), raw.subarray(10)]);
  return { keyId: raw.subarray(2, 10), key: crypto.createPublicKey({ key: spki, format: 'der', type: 'spki' }) };
}

async function get(path) {
  const res = await fetch(feed.url + path);
  return { status: res.status, body: Buffer.from(await res.arrayBuffer()) };
}

test('a published release is a manifest, a tar package and a signature by the good key', async () => {
  feed.setFaults({});
  feed.publish({ version: '1.5.16' });
  const manifest = JSON.parse((await get('/latest.json')).body);
  assert.equal(manifest.version, '1.5.16');
  const entry = manifest.platforms[PLATFORM];
  const pkg = await fetch(entry.url).then(async (r) => Buffer.from(await r.arrayBuffer()));
  const tar = zlib.gunzipSync(pkg);
  assert.equal(tar.subarray(257, 262).toString(), 'ustar');
  const [, sigLine, comment, globalLine] = Buffer.from(entry.signature, 'base64').toString().split('\n');
  assert.match(comment, /^trusted comment: .*\tversion:1\.5\.16$/);
  const sig = Buffer.from(sigLine, 'base64');
  assert.equal(sig.subarray(0, 2).toString(), 'ED');
  const good = publicKeyOf((await (await fetch(feed.url + '/__control/pubkey')).json()).good);
  assert.deepEqual(sig.subarray(2, 10), good.keyId);
  const digest = crypto.createHash('blake2b512').update(pkg).digest();
  assert.ok(crypto.verify(null, digest, good.key, sig.subarray(10)));
  const trusted = Buffer.from(comment.slice('trusted comment: '.length));
  assert.ok(crypto.verify(null, Buffer.concat([sig.subarray(10), trusted]), good.key, Buffer.from(globalLine, 'base64')));
  const other = publicKeyOf(feed.keys.other.pubkey);
  assert.ok(!crypto.verify(null, digest, other.key, sig.subarray(10)));
});

test('faults: status, garbage and a cut-short download', async () => {
  feed.publish({ version: '1.5.16' });
  const cases = [
    [{ manifest: 503 }, '/latest.json', (r) => r.status === 503],
    [{ manifest: 'garbage' }, '/latest.json', (r) => r.status === 200 && r.body.toString().startsWith('{"version": 1.5.16')],
    [{ download: 404 }, '/pkg/orlavoce-1.5.16-linux-x86_64.tar.gz', (r) => r.status === 404],
  ];
  for (const [faults, path, ok] of cases) {
    feed.setFaults(faults);
    assert.ok(ok(await get(path)), JSON.stringify(faults));
  }
  feed.setFaults({ download: 'truncate' });
  await assert.rejects(get('/pkg/orlavoce-1.5.16-linux-x86_64.tar.gz'));
  feed.setFaults({});
});
