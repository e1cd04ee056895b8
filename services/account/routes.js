// The endpoints the program calls under /api/, answered from the store.
// Each route gets {req, url, body (parsed JSON or undefined), text, auth} and answers (or
// resolves to) {status, json, headers?}.
//
// `options` says what differs between the local service and the test double:
//   mail            null when no mail can be sent (the address is then confirmed on request),
//                   else {send(user) -> bool, local?() -> true to act as if it were null}
//   minPassword     the shortest password a sign-up may choose
//   mintVoiceToken  (user) -> token text
//   quota           {scripts, bytes}: what one account may keep (live scripts, their bodies' bytes)
//   phoneLink       async () -> the base address of the phone's page on the local network, or null
import { checkPassword, hashPassword } from './passwords.js';
import { checkEmail, checkScript, checkText, displayEmail, isObject, LIMITS } from './validate.js';
import { createLoginThrottle } from './login-throttle.js';
import { checkQuota, DEFAULT_QUOTA } from './quota.js';
import { VOICE_TOKEN_SECONDS } from './voice-token.js';
import { createRemote } from './remote.js';
import { phonePage } from './remote-page.js';
import { createAccountPages, FORM_PATHS } from './pages/account-pages.js';

export const HANDOFF_MS = 60 * 1000;
// Where a hand-off may lead: this service's own pages, by exact path.
export const HANDOFF_DESTS = Object.freeze(['/', '/account', '/account/settings', '/help']);
const CONTINUE = '“I\'ve confirmed — continue”';

const err = (status, error, message, extra = {}) => ({ status, json: { error, message, ...extra } });
const unauthorized = () => err(401, 'unauthorized', 'Sign in required.');
const invalid = (message) => err(400, 'invalid_request', message);

export function rowOut(row, legacy) {
  const out = {
    id: row.id, name: row.name, body: row.body, word_count: row.word_count,
    revision: legacy ? null : row.revision, updated_at: row.updated_at,
  };
  if (!legacy) {
    out.folder = row.folder;
    out.pinned = row.pinned;
  }
  if (row.deleted) out.deleted = true;
  return out;
}

const userOut = (u) => ({ id: u.id, email: u.email, name: u.name, emailVerified: u.emailVerified });

export function createRoutes(store, settings, options = {}) {
  const { mail = null, minPassword = 8, mintVoiceToken, quota = DEFAULT_QUOTA, phoneLink = null } = options;
  const requireUser = (ctx) => (ctx.auth.user ? null : unauthorized());
  const remote = createRemote(store);
  const throttle = createLoginThrottle({ now: store.now });
  const pages = createAccountPages(store, { minPassword });
  const noMail = () => !mail || mail.local?.() === true;
  // Told to the page where it matters: without mail the address is confirmed on request.
  const mailFacts = () => (noMail() ? { mail: false } : {});

  function signupProblem(b) {
    if (!isObject(b) || typeof b.email !== 'string' || typeof b.password !== 'string' || !b.password) {
      return 'Enter a valid email and password.';
    }
    if (b.password.length < minPassword) return `Choose a password of at least ${minPassword} characters.`;
    return checkEmail(b.email) ||
      checkText(b.password, 'The password', LIMITS.password) ||
      checkText(b.name ?? '', 'The name', LIMITS.name);
  }

  // Without mail the person at this machine asks for the confirmation and gets it at once: the
  // service listens only on this machine's loopback, so nobody else can ask in their name.
  function confirmWithoutMail(user) {
    const already = user.emailVerified;
    store.confirmEmail(user.email);
    const message = already
      ? `This local account service cannot send email. Your address is already confirmed: choose ${CONTINUE}.`
      : `This local account service cannot send email, so it has confirmed ${user.email} instead. Choose ${CONTINUE}.`;
    return { status: 200, json: { ok: true, sent: false, confirmed: true, message, ...mailFacts() } };
  }

  const routes = {
    async 'POST /api/auth/device-login'({ body }) {
      if (!isObject(body) || typeof body.email !== 'string' || typeof body.password !== 'string') {
        return invalid('Send email and password.');
      }
      const problem =
        checkText(body.email, 'The email', LIMITS.email) ||
        checkText(body.password, 'The password', LIMITS.password) ||
        checkText(body.label, 'The label', LIMITS.label, { optional: true });
      if (problem) return invalid(problem);
      if (body.installation_id != null && checkText(body.installation_id, 'The installation id', LIMITS.installationId)) {
        return invalid('The installation id must be text of at most 64 characters.');
      }
      const held = throttle.begin(body.email);
      if (held) return err(429, 'too_many_attempts', held.message, { retry_after: held.retryAfter });
      const user = store.findUser(body.email);
      const right = await checkPassword(body.password, user?.passwordHash ?? null);
      throttle.end(body.email, right);
      if (!right) return err(401, 'invalid_credentials', 'Email or password is incorrect.');
      const key = store.issueKey(user.email, {
        label: typeof body.label === 'string' ? body.label : 'Desktop',
        installation_id: body.installation_id ?? null,
      });
      const sid = store.openSession(user.email, key);
      return {
        status: 200,
        json: { key, ...userOut(user), ...mailFacts() },
        headers: [['set-cookie', `ov_session=${sid}; Path=/; HttpOnly; SameSite=Lax`]],
      };
    },

    'POST /api/auth/device-logout'({ auth }) {
      if (!auth.key || !store.userForKey(auth.key)) return unauthorized();
      store.revokeKey(auth.key);
      return { status: 200, json: { ok: true, revoked: true } };
    },

    async 'POST /api/auth/signup'({ body }) {
      const problem = signupProblem(body);
      if (problem) return invalid(problem);
      if (body.consent !== true) return err(400, 'consent_required', 'Please agree to the Terms of Service and Privacy Policy.');
      if (store.findUser(body.email)) return err(409, 'exists', 'An account with this email already exists.');
      const passwordHash = await hashPassword(body.password, store.passwordCost);
      // the same address may have signed up while the hash was being made
      if (store.findUser(body.email)) return err(409, 'exists', 'An account with this email already exists.');
      const name = typeof body.name === 'string' ? body.name.trim() : '';
      const user = store.addUser({ email: displayEmail(body.email), passwordHash, name, emailVerified: false });
      // the terms the account agreed to, so the program does not call them "updated"
      const json = { ok: true, email: user.email, emailVerified: false, legal: { revision: settings.legalRevision } };
      if (noMail()) {
        Object.assign(json, mailFacts(), {
          sent: false,
          message: 'Account created. This computer\'s account service cannot send email, so no link was sent: confirm the address here instead.',
        });
      }
      return { status: 200, json };
    },

    'POST /api/auth/resend-verification'(ctx) {
      const denied = requireUser(ctx);
      if (denied) return denied;
      if (noMail()) return confirmWithoutMail(ctx.auth.user);
      return { status: 200, json: { sent: mail.send(ctx.auth.user) } };
    },

    'GET /api/auth/me'(ctx) {
      if (!ctx.auth.user) {
        if (settings.meWithoutUser) return { status: 200, json: { legal: { revision: settings.legalRevision } } };
        return unauthorized();
      }
      return { status: 200, json: { user: userOut(ctx.auth.user), legal: { revision: settings.legalRevision }, ...mailFacts() } };
    },

    'POST /api/auth/logout'({ auth }) {
      if (auth.session) store.closeSession(auth.session);
      return { status: 200, json: { ok: true }, headers: [['set-cookie', 'ov_session=; Path=/; Max-Age=0']] };
    },

    'POST /api/auth/handoff'(ctx) {
      const denied = requireUser(ctx);
      if (denied) return denied;
      const dest = ctx.body?.dest;
      if (!HANDOFF_DESTS.includes(dest)) {
        return err(400, 'invalid_dest', `dest must be one of this service's pages: ${HANDOFF_DESTS.join(', ')}`);
      }
      const code = store.issueHandoff(ctx.auth.user.email, dest, HANDOFF_MS, ctx.auth.key);
      return { status: 200, json: { path: `/auth/handoff?code=${code}&dest=${encodeURIComponent(dest)}` } };
    },

    // The system browser's side of the hand-off: the code opens a session once and shows the
    // destination it was issued for (never the one in the address, which anyone could change).
    'GET /auth/handoff'(ctx) {
      const h = store.redeemHandoff(ctx.url.searchParams.get('code'));
      if (!h) return err(410, 'handoff_expired', 'This sign-in link has expired or was already used. Open it again from Orlavoce.');
      const sid = store.openSession(h.email, null, { keyDigest: h.key });
      return {
        status: 303,
        json: { ok: true },
        headers: [['location', h.dest], ['set-cookie', `ov_session=${sid}; Path=/; HttpOnly; SameSite=Lax`], ['cache-control', 'no-store']],
      };
    },

    'POST /api/voice-token'(ctx) {
      const denied = requireUser(ctx);
      if (denied) return denied;
      if (!ctx.auth.user.emailVerified) return err(403, 'unverified', 'Confirm your email first.');
      return { status: 200, json: { token: mintVoiceToken(ctx.auth.user), expires_in: VOICE_TOKEN_SECONDS } };
    },

    'GET /api/scripts'(ctx) {
      const denied = requireUser(ctx);
      if (denied) return denied;
      const rows = [...store.userScripts(ctx.auth.user.email).values()].sort((a, b) => a.seq - b.seq);
      if (settings.legacyScripts) {
        const live = rows.filter((r) => !r.deleted).map((r) => rowOut(r, true));
        return { status: 200, json: { scripts: live, truncated: settings.legacyTruncated } };
      }
      const since = Number(ctx.url.searchParams.get('since')) || 0;
      const limit = Math.max(1, Math.min(500, Number(ctx.url.searchParams.get('limit')) || 100));
      const after = rows.filter((r) => r.seq > since);
      const page = after.slice(0, limit);
      const cursor = page.length ? page[page.length - 1].seq : since;
      return { status: 200, json: { scripts: page.map((r) => rowOut(r, false)), cursor, has_more: after.length > page.length } };
    },

    'POST /api/scripts'(ctx) {
      const denied = requireUser(ctx);
      if (denied) return denied;
      const b = ctx.body;
      const problem = checkScript(b);
      if (problem) return err(400, 'invalid_script', problem);
      const maxBytes = settings.maxBodyBytes || LIMITS.scriptBodyBytes;
      if (Buffer.byteLength(b.body) > maxBytes) return err(413, 'too_large', 'This script is too large to sync.');
      const rows = store.userScripts(ctx.auth.user.email);
      const existing = rows.get(b.id);
      if (existing?.deleted) return { status: 409, json: { conflict: true, deleted: true } };
      const over = checkQuota(rows, b, quota);
      if (over) return err(413, 'quota_exceeded', over);
      if (existing) {
        const matches = 'base_revision' in b
          ? b.base_revision === existing.revision
          : 'base_updated_at' in b && b.base_updated_at === existing.updated_at;
        if (!matches) return { status: 409, json: { conflict: true, script: rowOut(existing, false) } };
      } else if ((b.base_revision ?? 0) !== 0) {
        // an update of a script this service does not have
        return { status: 409, json: { conflict: true, deleted: true } };
      }
      const row = {
        id: b.id, name: b.name, body: b.body, word_count: Number(b.words) || 0,
        folder: typeof b.folder === 'string' ? b.folder : '', pinned: Boolean(b.pinned),
        revision: (existing?.revision ?? 0) + 1, updated_at: store.stamp(), deleted: false, seq: store.nextSeq(),
      };
      rows.set(row.id, row);
      return { status: 200, json: { id: row.id, revision: row.revision, updated_at: row.updated_at } };
    },

    'DELETE /api/scripts'(ctx) {
      const denied = requireUser(ctx);
      if (denied) return denied;
      const id = ctx.url.searchParams.get('id');
      const rows = store.userScripts(ctx.auth.user.email);
      const row = id ? rows.get(id) : null;
      if (!row || row.deleted) return err(404, 'not_found', 'No such script.');
      const base = ctx.url.searchParams.get('base_revision');
      if (base !== null && Number(base) !== row.revision) return { status: 409, json: { script: rowOut(row, false) } };
      Object.assign(row, { deleted: true, revision: row.revision + 1, updated_at: store.stamp(), seq: store.nextSeq() });
      return { status: 200, json: { ok: true } };
    },

    async 'POST /api/remote'(ctx) {
      if (requireUser(ctx)) return err(401, 'unauthorized', 'Sign in to pair a controller.');
      const made = remote.create(ctx.auth.user);
      // where a phone on the local network opens its page, when this service offers one
      const phoneBase = made.status === 200 && phoneLink ? await phoneLink() : null;
      if (phoneBase) made.json.link = `${phoneBase}/remote`;
      return made;
    },
  };

  return async function route(ctx) {
    const key = `${ctx.req.method} ${ctx.url.pathname}`;
    if (Object.hasOwn(routes, key)) return routes[key](ctx);
    const m = /^\/api\/remote\/([^/]+)(?:\/(reader|commands))?$/.exec(ctx.url.pathname);
    if (m) {
      let id;
      try {
        id = decodeURIComponent(m[1]);
      } catch {
        return err(404, 'not_found', 'This pairing has ended.');
      }
      return remote.route(ctx, id, m[2] ?? null);
    }
    const reading = ctx.req.method === 'GET' || ctx.req.method === 'HEAD';
    const page = reading ? phonePage(ctx.url.pathname) ?? pages.get(ctx) : null;
    if (page) return page;
    if (ctx.req.method === 'POST' && FORM_PATHS.includes(ctx.url.pathname)) return pages.post(ctx, ctx.form);
    return err(404, 'not_found', `No endpoint ${ctx.req.method} ${ctx.url.pathname}`);
  };
}
