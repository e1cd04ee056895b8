// What the voice notice says about the cloud engine's audio: a relay on this computer keeps it
// (and the script text it is given) here, any other relay forwards it to the speech-to-text provider.

import { isLoopbackRelay } from './cloud/relay-address.js';

// Raised whenever what the notice says about where audio or script text goes changes: a user
// who accepted an older text is shown the new one before anything is sent.
export const VOICE_NOTICE_VERSION = '2026-12-16-r1';

export const CLOUD_AUDIO_LOCAL = 'while you listen, the microphone audio and the text of your script near where you are reading go to the voice relay on this computer, which turns the audio into text here. Nothing is sent elsewhere, and no copy is kept.';

// The local wording for a relay on this computer, else null (the notice's own text stands).
export function cloudAudioText(endpoint) {
  return isLoopbackRelay(endpoint) ? CLOUD_AUDIO_LOCAL : null;
}
