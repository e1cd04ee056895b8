// The short-lived token the program opens the voice relay with.
import { VOICE_TOKEN_SECONDS } from '../voice-token.js';
import { createMintLimit } from '../mint-limit.js';
import { err, requireUser } from './route-kit.js';

// `limit`: {now, perMinute} for the tokens one account may mint in a minute.
export function voiceRoutes({ mintVoiceToken, limit = {} }) {
  const mints = createMintLimit(limit);
  return {
    'POST /api/voice-token'(ctx) {
      const denied = requireUser(ctx);
      if (denied) return denied;
      if (!ctx.auth.user.emailVerified) return err(403, 'unverified', 'Confirm your email first.');
      const wait = mints.take(ctx.auth.user.id);
      if (wait !== null) {
        return {
          ...err(429, 'rate_limited', 'Too many voice sessions started just now. Wait a minute, then try again.', { retry_after: wait }),
          headers: [['retry-after', String(wait)]],
        };
      }
      return { status: 200, json: { token: mintVoiceToken(ctx.auth.user), expires_in: VOICE_TOKEN_SECONDS } };
    },
  };
}
