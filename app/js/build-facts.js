// Generated at build time by scripts/build-facts.mjs; do not edit.

// The voice relay the cloud engine streams to; its origin is the one the content policy allows.
export const VOICE_ENDPOINT = "ws://127.0.0.1:47811/listen";

// A test build (never the program a user runs): kv_dev=1 in the address arms the developer hook.
export const TEST_BUILD = false;

// The overlay window's size before the user moves or sizes it (config/app.json).
export const OVERLAY_SIZE = Object.freeze({ width: 1000, height: 650 });

// The overlay window's title (config/app.json).
export const OVERLAY_TITLE = "Orlavoce — On Air";

// The version and the release channel (config/app.json).
export const VERSION = "1.5.15";
export const CHANNEL = "beta";
