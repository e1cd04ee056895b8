// The short-lived token the program opens the voice relay with.
import { VOICE_TOKEN_SECONDS } from '../voice-token.js';
import { err, requireUser } from './route-kit.js';

export function voiceRoutes({ mintVoiceToken }) {
  return {
    'POST /api/voice-token'(ctx) {
      const denied = requireUser(ctx);
      if (denied) return denied;
      if (!ctx.auth.user.emailVerified) return err(403, 'unverified', 'Confirm your email first.');
      return { status: 200, json: { token: mintVoiceToken(ctx.auth.user), expires_in: VOICE_TOKEN_SECONDS } };
    },
  };
}
