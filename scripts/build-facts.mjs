// Writes app/js/build-facts.js: the facts fixed at build time that the pages read (the voice
// relay's address). CMake runs it for the packed pages with its own settings; set-up runs it
// for the source folder (the page tests) with the defaults that CMakeLists.txt declares.
//
//   node scripts/build-facts.mjs [--out FILE] [--voice-relay-url URL]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// The default of a CMake cache setting, read from CMakeLists.txt so it is written down once.
export function cmakeDefault(name, cmakeText = fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8')) {
  const m = new RegExp(`set\\(${name}\\s+"([^"]*)"\\s+CACHE`).exec(cmakeText);
  if (!m) throw new Error(`${name} is not set in CMakeLists.txt`);
  return m[1];
}

export function defaultFacts() {
  return { voiceRelayUrl: cmakeDefault('OV_VOICE_RELAY_URL') };
}

export function buildFactsModule({ voiceRelayUrl }) {
  const url = new URL(voiceRelayUrl);
  if (url.protocol !== 'ws:' && url.protocol !== 'wss:') throw new Error(`the voice relay URL must be ws: or wss:, not ${voiceRelayUrl}`);
  return [
    '// Generated at build time by scripts/build-facts.mjs; do not edit.',
    '',
    '// The voice relay the cloud engine streams to; its origin is the one the content policy allows.',
    `export const VOICE_ENDPOINT = ${JSON.stringify(url.href)};`,
    '',
  ].join('\n');
}

function main(argv) {
  let out = path.join(ROOT, 'app/js/build-facts.js');
  const facts = defaultFacts();
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--out') out = argv[++i];
    else if (argv[i] === '--voice-relay-url') facts.voiceRelayUrl = argv[++i];
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  const text = buildFactsModule(facts);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  // Unchanged content keeps its time stamp, so the asset pack is not rebuilt for nothing.
  if (!fs.existsSync(out) || fs.readFileSync(out, 'utf8') !== text) fs.writeFileSync(out, text);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    main(process.argv.slice(2));
  } catch (err) {
    console.error(err.message);
    process.exit(2);
  }
}
