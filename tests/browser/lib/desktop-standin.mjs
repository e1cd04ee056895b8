// A stand-in for the desktop program around the workspace page in Chromium: the framework's
// page global (so desktop.js and the sign-in gate run), and a native side in node that answers the
// commands the account pages use as the program does, against the account-service double:
// api_fetch with the held device key, auth_load / auth_sign_in / auth_sign_out with their
// reply records, launch_args, api_base_url, open_external.

const FRAMEWORK = () => {
  const call = (cmd, args) => window.__ovNative(cmd, JSON.parse(JSON.stringify(args ?? {})), Date.now()).then((r) => {
    if (r && 'error' in r) throw r.error;
    return r ? r.value : undefined;
  });
  window.__OVHOST_INTERNALS__ = { postMessage: (m) => call(m.cmd, m.args).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error })) };
  window.__OVHOST__ = { core: { invoke: call } };
};

const sortedJson = (v) => {
  if (Array.isArray(v)) return `[${v.map(sortedJson).join(',')}]`;
  if (v && typeof v === 'object') return `{${Object.keys(v).sort().map((k) => `${JSON.stringify(k)}:${sortedJson(v[k])}`).join(',')}}`;
  return JSON.stringify(v);
};

const NEVER = new Promise(() => {});

/**
 * The native side. `svc` is the account-service double. Options change what a command does:
 * `args` (launch arguments), `load` (a reply record for auth_load, or 'hang'), `signIn`
 * ('hang'), `signOut` (a reply record, {fail: text}, or 'hang'), `storeFails` (the key store's
 * refusal text), `openFails` (open_external's failure text). `keychain` holds a key that
 * survives page reloads, like the desktop keyring.
 */
export function createNative(svc, options = {}) {
  const native = {
    options,
    keychain: null,
    slot: null,
    calls: [],
    async send(path, { method = 'GET', body = null, headers = {}, key = null } = {}) {
      const h = { ...headers };
      if (key && !Object.keys(h).some((k) => k.toLowerCase() === 'authorization')) h.authorization = `Bearer ${key}`;
      const res = await fetch(svc.url + path, { method, headers: h, body: body ?? undefined, redirect: 'manual' });
      const out = {};
      res.headers.forEach((v, k) => { if (k !== 'set-cookie') out[k] = v; });
      return { status: res.status, body: await res.text(), headers: out };
    },
    // `pageAt` is the time on the page's own clock when it asked.
    async handle(cmd, args, pageAt) {
      native.calls.push({ cmd, args, at: Date.now(), pageAt });
      const o = native.options;
      switch (cmd) {
        case 'launch_args': return { value: o.args || [] };
        case 'api_base_url': return { value: svc.url };
        case 'kv_log': return { value: null };
        case 'open_external':
          return o.openFails ? { error: o.openFails } : { value: null };
        case 'api_fetch':
          try {
            return { value: await native.send(args.req.path, { ...args.req, key: native.slot }) };
          } catch (e) {
            return { error: String(e.message || e) };
          }
        case 'auth_load': {
          if (o.load === 'hang') return NEVER;
          const reply = o.load || { signedIn: Boolean(native.keychain), removalPending: false, keychainError: null };
          native.slot = reply.signedIn ? native.keychain : null;
          return { value: reply };
        }
        case 'auth_sign_in': {
          if (o.signIn === 'hang') return NEVER;
          const req = args.req;
          if (req.path !== '/api/auth/device-login' || String(req.method).toUpperCase() !== 'POST') {
            return { error: 'sign-in must use the device-login endpoint' };
          }
          let body;
          try { body = req.body == null ? {} : JSON.parse(req.body); } catch { return { error: 'sign-in request must be JSON' }; }
          if (body && typeof body === 'object' && !Array.isArray(body)) body.installation_id = 'standin-install-01';
          let res;
          try {
            res = await native.send(req.path, { method: 'POST', body: sortedJson(body), headers: { 'content-type': 'application/json' } });
          } catch (e) {
            return { error: String(e.message || e) };
          }
          let json = null;
          try { json = JSON.parse(res.body); } catch { /* not JSON */ }
          if (res.status < 200 || res.status > 299 || !json || typeof json.key !== 'string') return { value: res };
          const key = json.key;
          delete json.key;
          if (o.storeFails) {
            await native.send('/api/auth/device-logout', { method: 'POST', key }).catch(() => {});
            return { error: `Signed in, but the key could not be saved to your keyring (${o.storeFails}). Try again.` };
          }
          native.keychain = key;
          native.slot = key;
          return { value: { status: res.status, body: sortedJson(json), headers: res.headers } };
        }
        case 'auth_sign_out': {
          if (o.signOut === 'hang') return NEVER;
          if (o.signOut && 'fail' in o.signOut) return { error: o.signOut.fail };
          const key = native.slot;
          let revoked = true;
          if (args.revoke && key) {
            try {
              const res = await native.send('/api/auth/device-logout', { method: 'POST', key });
              revoked = res.status >= 200 && res.status <= 299;
            } catch {
              revoked = false;
            }
          }
          native.slot = null;
          native.keychain = null;
          return { value: o.signOut || { revoked, keychainCleared: true, removalPending: false, error: null } };
        }
        default:
          return { error: `Command ${cmd} not found` };
      }
    },
    called: (cmd) => native.calls.filter((c) => c.cmd === cmd),
  };
  return native;
}

// The first-run setup is over unless a test asks for it (`onboarding: true`, or a record).
const SETUP_RECORD = (rec) => {
  if (rec && localStorage.getItem('kv_onboarding') === null) localStorage.setItem('kv_onboarding', JSON.stringify(rec));
};
const SETUP_DONE = { step: 7, done: true, version: '' };

// Opens the workspace page inside the stand-in; `clock` installs Playwright's clock first.
export async function openDesktopPage(browser, url, native, {
  clock = false, viewport = { width: 1180, height: 820 }, onboarding = false, permissions,
} = {}) {
  const context = await browser.newContext({ viewport, ...(permissions ? { permissions } : {}) });
  const page = await context.newPage();
  const errors = [];
  const dialogs = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss().catch(() => {}); });
  if (clock) await page.clock.install();
  await page.exposeFunction('__ovNative', (cmd, args, pageAt) => native.handle(cmd, args, pageAt));
  await page.addInitScript(FRAMEWORK);
  await page.addInitScript(SETUP_RECORD, onboarding === true ? null : onboarding || SETUP_DONE);
  if (url) await page.goto(url);
  return { context, page, errors, dialogs };
}
