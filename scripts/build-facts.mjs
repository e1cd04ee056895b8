// Writes the facts fixed at build time that the pages read, js/build-facts.js: the voice relay's
// address, the overlay window's default size and title, the version and the release channel.
// The version, the channel, the window sizes and titles are written once, in config/app.json. CMake
// runs it for the packed pages with its own settings; set-up runs it for the source folder (the
// page tests) with the defaults that CMakeLists.txt declares. The source folder's
// js/build-facts.js is kept in git with those defaults, so the page modules load in a fresh
// clone before any set-up; a page test checks it still matches them.
//
//   node scripts/build-facts.mjs [--out-dir DIR] [--out FILE] [--voice-relay-url URL] [--test-build]
//
// DIR (app/ by default) receives js/build-facts.js; --out names another file for it.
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

// The application's configuration, where the product's version is written.
export function appConfig(text = fs.readFileSync(path.join(ROOT, 'config/app.json'), 'utf8')) {
  return JSON.parse(text);
}

// The default size of a window config/app.json declares, by its label.
export function windowSize(config, label) {
  const w = (config.windows || []).find((x) => x && x.label === label);
  if (!w || !Number.isInteger(w.width) || !Number.isInteger(w.height)) throw new Error(`config/app.json has no size for the "${label}" window`);
  return { width: w.width, height: w.height };
}

// The title of a window config/app.json declares, by its label.
export function windowTitle(config, label) {
  const w = (config.windows || []).find((x) => x && x.label === label);
  if (!w || typeof w.title !== 'string' || !w.title) throw new Error(`config/app.json has no title for the "${label}" window`);
  return w.title;
}

export function defaultFacts() {
  const config = appConfig();
  return {
    voiceRelayUrl: cmakeDefault('OV_VOICE_RELAY_URL'),
    version: config.version,
    channel: config.channel,
    overlaySize: windowSize(config, 'overlay'),
    overlayTitle: windowTitle(config, 'overlay'),
    testBuild: false,
  };
}

// The version and the release channel, checked as the pages show them.
function checkedVersion({ version, channel }) {
  if (typeof version !== 'string' || !/^\d+\.\d+\.\d+$/.test(version)) {
    throw new Error(`config/app.json has no version of the form 1.2.3: ${JSON.stringify(version)}`);
  }
  if (typeof channel !== 'string' || !/^[a-z]+$/.test(channel)) {
    throw new Error(`config/app.json has no release channel (a lower-case word): ${JSON.stringify(channel)}`);
  }
  return { version, channel };
}

export function buildFactsModule({
  voiceRelayUrl, overlaySize = defaultFacts().overlaySize, overlayTitle = defaultFacts().overlayTitle,
  version = defaultFacts().version, channel = defaultFacts().channel, testBuild = false,
}) {
  checkedVersion({ version, channel });
  const url = new URL(voiceRelayUrl);
  if (url.protocol !== 'ws:' && url.protocol !== 'wss:') throw new Error(`the voice relay URL must be ws: or wss:, not ${voiceRelayUrl}`);
  return [
    '// Generated at build time by scripts/build-facts.mjs; do not edit.',
    '',
    '// The voice relay the cloud engine streams to; its origin is the one the content policy allows.',
    `export const VOICE_ENDPOINT = ${JSON.stringify(url.href)};`,
    '',
    '// A test build (never the program a user runs): kv_dev=1 in the address arms the developer hook.',
    `export const TEST_BUILD = ${testBuild === true};`,
    '',
    '// The overlay window\'s size before the user moves or sizes it (config/app.json).',
    `export const OVERLAY_SIZE = Object.freeze({ width: ${overlaySize.width}, height: ${overlaySize.height} });`,
    '',
    '// The overlay window\'s title (config/app.json).',
    `export const OVERLAY_TITLE = ${JSON.stringify(overlayTitle)};`,
    '',
    '// The version and the release channel (config/app.json).',
    `export const VERSION = ${JSON.stringify(version)};`,
    `export const CHANNEL = ${JSON.stringify(channel)};`,
    '',
  ].join('\n');
}

// Unchanged content keeps its time stamp, so the asset pack is not rebuilt for nothing.
function writeIfChanged(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  if (!fs.existsSync(file) || fs.readFileSync(file, 'utf8') !== text) fs.writeFileSync(file, text);
}

function main(argv) {
  let dir = path.join(ROOT, 'app');
  let out = null;
  const facts = defaultFacts();
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--out') out = argv[++i];
    else if (argv[i] === '--out-dir') dir = argv[++i];
    else if (argv[i] === '--voice-relay-url') facts.voiceRelayUrl = argv[++i];
    else if (argv[i] === '--test-build') facts.testBuild = true;
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  if (out) {
    writeIfChanged(out, buildFactsModule(facts));
    return;
  }
  writeIfChanged(path.join(dir, 'js/build-facts.js'), buildFactsModule(facts));
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    main(process.argv.slice(2));
  } catch (err) {
    console.error(err.message);
    process.exit(2);
  }
}
