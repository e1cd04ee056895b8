// The real program (test build) signed in to a local account service of its own, with a keyring
// on a private bus, the onboarding put off: the workspace as a reader has it, for the reader's
// benchmarks. Answers { app, stop }.
import { launchApp } from '../../tests/desktop/lib/app.mjs';
import { startKeyring } from '../../tests/desktop/lib/keyring.mjs';
import { startLocalAccountService } from '../../tests/desktop/lib/local-services.mjs';

const EMAIL = 'bench@example.org';
const PASSWORD = 'a long enough password';

/** Creates an account on the local account service svc, confirmed; answers { email, password }. */
export async function createAccount(svc, { email = EMAIL, password = PASSWORD, name = 'Bench' } = {}) {
  const post = (p, body, key) => fetch(new URL(p, svc.url), {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...(key ? { authorization: `Bearer ${key}` } : {}) },
    body: JSON.stringify(body),
    signal: AbortSignal.timeout(10000),
  });
  await post('/api/auth/signup', { email, password, name, consent: true });
  const login = await (await post('/api/auth/device-login', { email, password, label: 'setup', installation_id: 'setup-1' })).json();
  await post('/api/auth/resend-verification', {}, login.key);
  return { email, password };
}

/** Signs the program's workspace in with the account and puts the onboarding off. */
export async function signIn(app, { email, password }) {
  await app.ready('main');
  await app.waitFor(() => app.eval(`return !!document.getElementById('kv-a-pass')`), { timeout: 60000 });
  await app.eval(`
    document.getElementById('kv-a-email').value = ${JSON.stringify(email)};
    document.getElementById('kv-a-pass').value = ${JSON.stringify(password)};
    document.getElementById('kv-a-go').click(); return true;`);
  await app.waitFor(() => app.eval(`return document.getElementById('kv-auth').hidden`), { timeout: 60000 });
  await app.waitFor(() => app.eval(`const b = document.getElementById('kv-ob-later'); if (b && b.offsetParent) { b.click(); return true; } return false;`),
    { timeout: 10000 }).catch(() => {});
}

export async function launchSignedIn({ env = {} } = {}) {
  const stops = [];
  const stop = async () => {
    for (const fn of stops.reverse()) await fn();
  };
  try {
    const keyring = await startKeyring();
    stops.push(() => keyring.stop());
    const svc = await startLocalAccountService();
    stops.push(() => svc.stop());
    const who = await createAccount(svc);
    const app = await launchApp({ env: { KV_API_BASE: svc.url, DBUS_SESSION_BUS_ADDRESS: keyring.bus.address, ...env } });
    stops.push(() => app.quit());
    await signIn(app, who);
    return { app, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}
