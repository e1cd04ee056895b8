// The account service's routes by area, called directly: each area answers its own paths,
// asks for a signed-in user where it must, and the rest falls through to the pages or a 404.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createStore } from '../../services/account/store.js';
import { createRoutes } from '../../services/account/routes/routes.js';
import { authRoutes } from '../../services/account/routes/auth-routes.js';
import { scriptRoutes, rowOut } from '../../services/account/routes/script-routes.js';
import { voiceRoutes } from '../../services/account/routes/voice-routes.js';
import { remoteRoutes } from '../../services/account/routes/remote-routes.js';

function service(settings = {}) {
  const store = createStore({ now: () => 1_800_000_000_000, passwordCost: 1 << 10 });
  const route = createRoutes(store, { legalRevision: 'r1', ...settings }, { mail: null, mintVoiceToken: () => 'voice-token' });
  store.addUser({ email: 'ada@example.org', password: 'pw' });
  const key = store.issueKey('ada@example.org');
  const ask = async (method, p, { signedIn = false, body } = {}) => {
    const url = new URL(p, 'http://127.0.0.1');
    const user = signedIn ? store.userForKey(key) : null;
    const out = await route({ req: { method, headers: {} }, url, body, text: body ? JSON.stringify(body) : '', auth: { key: signedIn ? key : null, user } });
    return out;
  };
  return { ask, store };
}

test('each area answers its own paths', () => {
  const store = createStore({ passwordCost: 1 << 10 });
  const noMail = () => true;
  const areas = [
    [authRoutes(store, {}, { mail: null, minPassword: 8, noMail, mailFacts: () => ({}) }),
      ['POST /api/auth/device-login', 'POST /api/auth/device-logout', 'POST /api/auth/signup', 'POST /api/auth/resend-verification',
        'GET /api/auth/me', 'POST /api/auth/logout', 'POST /api/auth/handoff', 'GET /auth/handoff']],
    [scriptRoutes(store, {}, { quota: { scripts: 10, bytes: 1000 } }), ['GET /api/scripts', 'POST /api/scripts', 'DELETE /api/scripts']],
    [voiceRoutes({ mintVoiceToken: () => '' }), ['POST /api/voice-token']],
    [remoteRoutes(store, { phoneLink: null }).routes, ['POST /api/remote']],
  ];
  const seen = new Set();
  for (const [routes, paths] of areas) {
    assert.deepEqual(Object.keys(routes).sort(), [...paths].sort());
    for (const p of paths) {
      assert.ok(!seen.has(p), `${p} belongs to one area`);
      seen.add(p);
    }
  }
});

test('who may ask what, through the one router', async () => {
  const cases = [
    // [method, path, signed in, body, status]
    ['GET', '/api/auth/me', false, undefined, 401],
    ['GET', '/api/auth/me', true, undefined, 200],
    ['POST', '/api/auth/device-login', false, { email: 'ada@example.org', password: 'pw' }, 200],
    ['POST', '/api/auth/device-login', false, { email: 'ada@example.org' }, 400],
    ['POST', '/api/auth/handoff', true, { dest: '/elsewhere' }, 400],
    ['POST', '/api/auth/handoff', true, { dest: '/account' }, 200],
    ['GET', '/auth/handoff?code=nothing', false, undefined, 410],
    ['POST', '/api/voice-token', false, undefined, 401],
    ['POST', '/api/voice-token', true, undefined, 200],
    ['GET', '/api/scripts?since=0', false, undefined, 401],
    ['GET', '/api/scripts?since=0', true, undefined, 200],
    ['POST', '/api/scripts', true, { id: 'cTalk0001', name: 'Talk', body: '{}', words: 1, base_revision: 0 }, 200],
    ['POST', '/api/scripts', true, { id: 'cTalk0002', name: 'Talk', body: '{}', words: 1, base_revision: 4 }, 409],
    ['DELETE', '/api/scripts?id=missing', true, undefined, 404],
    ['POST', '/api/remote', false, {}, 401],
    ['POST', '/api/remote', true, {}, 200],
    ['GET', '/api/remote/%E0%A4%A', true, undefined, 404],
    ['GET', '/api/nothing-here', true, undefined, 404],
  ];
  const { ask } = service();
  for (const [method, p, signedIn, body, status] of cases) {
    const out = await ask(method, p, { signedIn, body });
    assert.equal(out.status, status, `${method} ${p}${signedIn ? ' (signed in)' : ''}: ${JSON.stringify(out.json)}`);
  }
});

test('a stored row as the program reads it', () => {
  const row = { id: 'c1', name: 'A', body: '{}', word_count: 2, revision: 3, updated_at: 9, folder: 'F', pinned: true, seq: 4 };
  const cases = [
    [row, false, { id: 'c1', name: 'A', body: '{}', word_count: 2, revision: 3, updated_at: 9, folder: 'F', pinned: true }],
    [row, true, { id: 'c1', name: 'A', body: '{}', word_count: 2, revision: null, updated_at: 9 }],
    [{ ...row, deleted: true }, false, { id: 'c1', name: 'A', body: '{}', word_count: 2, revision: 3, updated_at: 9, folder: 'F', pinned: true, deleted: true }],
  ];
  for (const [r, legacy, want] of cases) assert.deepEqual(rowOut(r, legacy), want, `legacy ${legacy}`);
});
