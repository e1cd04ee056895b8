// The relay admits the tokens the local account service mints, whichever of the two made the key.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { loadOrCreateVoiceSecret, mintVoiceToken } from '../../services/account/voice-token.js';
import { startRelay, connect } from './lib/relay.mjs';

async function admits(relay, token) {
  const c = connect(relay.url, token);
  await c.until(() => c.ofType('kv_status').length === 1 || c.closed, 'an answer');
  c.ws.close();
  return c.ofType('kv_status').length === 1;
}

test('the relay made the key: the account service reads it and its tokens get in', async () => {
  const relay = await startRelay();
  try {
    const secret = loadOrCreateVoiceSecret(relay.keyFile);
    assert.ok(await admits(relay, mintVoiceToken(secret, 'user-7')));
    const expired = mintVoiceToken(secret, 'user-7', Date.now() - 10 * 60 * 1000);
    assert.equal(await admits(relay, expired), false);
  } finally {
    await relay.stop();
  }
});

test('the account service made the key first: the relay uses it', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'relay-key-'));
  try {
    const keyFile = path.join(dir, 'services/voice-token.key');
    const secret = loadOrCreateVoiceSecret(keyFile);
    const relay = await startRelay({ keyFile });
    try {
      assert.ok(await admits(relay, mintVoiceToken(secret, 'user-8')));
    } finally {
      await relay.stop();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
