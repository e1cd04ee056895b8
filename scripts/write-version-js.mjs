// Writes app/version.js, the pages' copy of the version, from config/app.json (where the version
// is written once). CMake runs it when it configures; set-up runs it for the page tests.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export function versionModule(config) {
  if (typeof config.version !== 'string' || !/^\d+\.\d+\.\d+$/.test(config.version)) {
    throw new Error(`config/app.json has no version of the form 1.2.3: ${JSON.stringify(config.version)}`);
  }
  return [
    '// Generated from config/app.json by scripts/write-version-js.mjs; do not edit.',
    `window.KV_VERSION = ${JSON.stringify(config.version)};`,
    'window.KV_CHANNEL = "beta";',
    '',
  ].join('\n');
}

function main() {
  const config = JSON.parse(fs.readFileSync(path.join(ROOT, 'config/app.json'), 'utf8'));
  const out = path.join(ROOT, 'app/version.js');
  const text = versionModule(config);
  // Unchanged content keeps its time stamp, so the asset pack is not rebuilt for nothing.
  if (!fs.existsSync(out) || fs.readFileSync(out, 'utf8') !== text) fs.writeFileSync(out, text);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  try {
    main();
  } catch (err) {
    console.error(err.message);
    process.exit(2);
  }
}
