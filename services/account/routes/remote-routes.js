// Pairing a phone as a remote controller, and the pairing's own endpoints.
import { createRemote } from '../remote.js';
import { err, requireUser } from './route-kit.js';

// Answers for /api/remote and /api/remote/<id>[/reader|/commands]; `match` answers null for
// any other path.
export function remoteRoutes(store, { phoneLink }) {
  const remote = createRemote(store);
  const routes = {
    async 'POST /api/remote'(ctx) {
      if (requireUser(ctx)) return err(401, 'unauthorized', 'Sign in to pair a controller.');
      const made = remote.create(ctx.auth.user);
      // where a phone on the local network opens its page, when this service offers one
      const phoneBase = made.status === 200 && phoneLink ? await phoneLink() : null;
      if (phoneBase) made.json.link = `${phoneBase}/remote`;
      return made;
    },
  };

  function match(ctx) {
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
    return null;
  }

  return { routes, match };
}
