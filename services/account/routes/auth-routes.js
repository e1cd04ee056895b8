// Signing in and out: the desktop program's device keys, sign-up, the address confirmation,
// the signed-in check and the hand-off of a session to the system browser.
import { checkPassword, hashPassword } from '../passwords.js';
import { checkEmail, checkText, displayEmail, isObject, LIMITS } from '../validate.js';
import { err, invalid, requireUser, unauthorized, userOut } from './route-kit.js';

export const HANDOFF_MS = 60 * 1000;
// Where a hand-off may lead: this service's own pages, by exact path.
export const HANDOFF_DESTS = Object.freeze(['/', '/account', '/account/settings', '/help']);
const CONTINUE = '“I\'ve confirmed — continue”';

// shared: {mail, minPassword, noMail(), mailFacts()} (see routes.js); `throttle` the one
// every password check of an account goes through (login-throttle.js).
export function authRoutes(store, settings, { mail, minPassword, noMail, mailFacts, throttle }) {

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

  return {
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
      const code = store.issueHandoff(ctx.auth.user.email, dest, HANDOFF_MS, { key: ctx.auth.key, session: ctx.auth.session });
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
  };
}
