// What the tests expect of the product, read from where it is written once: config/app.json
// (name, version, identifier, content policy) and the build's facts (the voice relay's address).
import path from 'node:path';
import { appConfig, defaultFacts } from '../../scripts/build-facts.mjs';

const config = appConfig();

export const PRODUCT_NAME = config.productName;
export const VERSION = config.version;
export const CHANNEL = config.channel;
export const IDENTIFIER = config.identifier;

// The program's own folders under a test's home (see tests/desktop/lib/app.mjs).
export const dataFolder = (home) => path.join(home, 'data', IDENTIFIER);
export const stateFolder = (home) => path.join(home, 'state', IDENTIFIER);

export const RELAY_ORIGIN = new URL(defaultFacts().voiceRelayUrl).origin;

// The content policy the program sends with its pages, as the build fills it in.
export function contentPolicy({ relayOrigin = RELAY_ORIGIN } = {}) {
  return Object.entries(config.security.csp)
    .map(([directive, sources]) => `${directive} ${sources.replaceAll('@VOICE_RELAY_ORIGIN@', relayOrigin)}`)
    .join('; ');
}
