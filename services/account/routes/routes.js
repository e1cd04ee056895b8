// The endpoints the program calls under /api/, answered from the store, by area: signing in
// (auth-routes.js), scripts (script-routes.js), the voice token (voice-routes.js) and phone
// pairing (remote-routes.js); the account pages and the phone's page answer what is left.
// Each route gets {req, url, body (parsed JSON or undefined), text, auth} and answers (or
// resolves to) {status, json, headers?}.
//
// `options` says what differs between the local service and the test double:
//   mail            null when no mail can be sent (the address is then confirmed on request),
//                   else {send(user) -> bool, local?() -> true to act as if it were null}
//   minPassword     the shortest password a sign-up may choose
//   mintVoiceToken  (user) -> token text
//   voiceTokens     {now, perMinute}: how many voice tokens one account may mint in a minute
//   quota           {scripts, bytes}: what one account may keep (live scripts, their bodies' bytes)
//   phoneLink       async () -> the base address of the phone's page on the local network, or null
import { DEFAULT_QUOTA } from '../quota.js';
import { phonePage } from '../remote-page.js';
import { createAccountPages, FORM_PATHS } from '../pages/account-pages.js';
import { userPage } from '../pages/user-pages.js';
import { err } from './route-kit.js';
import { createLoginThrottle } from '../login-throttle.js';
import { authRoutes } from './auth-routes.js';
import { scriptRoutes } from './script-routes.js';
import { voiceRoutes } from './voice-routes.js';
import { remoteRoutes } from './remote-routes.js';

export function createRoutes(store, settings, options = {}) {
  const { mail = null, minPassword = 8, mintVoiceToken, voiceTokens, quota = DEFAULT_QUOTA, phoneLink = null } = options;
  // One per account for every password check: the sign-in and the account pages' forms alike.
  const throttle = createLoginThrottle({ now: store.now });
  const pages = createAccountPages(store, { minPassword, throttle });
  const noMail = () => !mail || mail.local?.() === true;
  // Told to the page where it matters: without mail the address is confirmed on request.
  const mailFacts = () => (noMail() ? { mail: false } : {});
  const remote = remoteRoutes(store, { phoneLink });
  const routes = {
    ...authRoutes(store, settings, { mail, minPassword, noMail, mailFacts, throttle }),
    ...voiceRoutes({ mintVoiceToken, limit: voiceTokens }),
    ...scriptRoutes(store, settings, { quota }),
    ...remote.routes,
  };

  return async function route(ctx) {
    const key = `${ctx.req.method} ${ctx.url.pathname}`;
    if (Object.hasOwn(routes, key)) return routes[key](ctx);
    const paired = remote.match(ctx);
    if (paired) return paired;
    const reading = ctx.req.method === 'GET' || ctx.req.method === 'HEAD';
    const page = reading ? phonePage(ctx.url.pathname) ?? userPage(ctx.url.pathname) ?? pages.get(ctx) : null;
    if (page) return page;
    if (ctx.req.method === 'POST' && FORM_PATHS.includes(ctx.url.pathname)) return pages.post(ctx, ctx.form);
    return err(404, 'not_found', `No endpoint ${ctx.req.method} ${ctx.url.pathname}`);
  };
}
