// Packs the pages under app/ into the embedded asset table: each distinct content stored once
// as one Brotli stream, keys mapped to it, MIME type per key, and the SHA-256 hashes of inline
// scripts of every HTML page (and of the framework's init scripts) for the security policy.
//
//   node scripts/pack-assets.mjs <app dir> <out dir> [--test-build] [--bundle-pages] [--overlay <dir>] [init script ...]
//
// desktop.js is the desktop layer bundled from its modules (scripts/desktop-bundle.mjs); only a
// test build's bundle carries the self-test probes. With --bundle-pages (release builds) each
// page's modules are served as one bundle (scripts/page-bundles.mjs) and the modules inside it
// are left out; without it the module sources are served, as the page tests load them.
// Files under the overlay folder replace (or add to) the same paths under the app folder: the
// build's generated facts win over the source folder's copy.
// Writes <out>/assets.bin (the concatenated streams), <out>/assets_table.cpp and <out>/assets.S.
// It adds /release-provenance.json: the source revision (native side and front end are one
// repository) and the SHA-256 of the packed front end (see frontEndDigest).
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import zlib from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { desktopBundle, factsPlugin } from './desktop-bundle.mjs';
import { pageBundles } from './page-bundles.mjs';

const [appDir, outDir, ...rest] = process.argv.slice(2);
let testBuild = false;
let bundlePages = false;
for (;;) {
  if (rest[0] === '--test-build') testBuild = true;
  else if (rest[0] === '--bundle-pages') bundlePages = true;
  else break;
  rest.shift();
}
let overlayDir = null;
if (rest[0] === '--overlay') {
  overlayDir = rest[1];
  rest.splice(0, 2);
}
const initScripts = rest;
if (!appDir || !outDir) {
  console.error('usage: pack-assets.mjs <app dir> <out dir> [--test-build] [--bundle-pages] [--overlay <dir>] [init script ...]');
  process.exit(2);
}

const MIME = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml', '.ico': 'image/x-icon',
  // licence texts in Markdown are shown as text, never offered as a download
  '.woff2': 'font/woff2', '.txt': 'text/plain', '.md': 'text/plain', '.markdown': 'text/plain',
  '.wasm': 'application/wasm', '.map': 'application/json',
};
const mimeOf = (key) => MIME[path.extname(key).toLowerCase()] || (/LICENSE$|license$|NOTICE/.test(key) ? 'text/plain' : 'application/octet-stream');

function walk(dir, base = '') {
  const out = [];
  for (const ent of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
    if (ent.name.startsWith('.')) continue;
    const rel = base + '/' + ent.name;
    const full = path.join(dir, ent.name);
    if (ent.isDirectory()) out.push(...walk(full, rel));
    else if (ent.isFile()) out.push({ key: rel, full });
  }
  return out;
}

const sha256b64 = (text) => crypto.createHash('sha256').update(text, 'utf8').digest('base64');

function inlineScriptHashes(html) {
  const hashes = [];
  const re = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  let m;
  while ((m = re.exec(html))) {
    if (/\bsrc\s*=/i.test(m[1])) continue;
    if (/\btype\s*=\s*["']?(importmap|application\/json|text\/template)/i.test(m[1])) {
      // importmaps are checked against script-src too; JSON data blocks are not scripts
      if (!/importmap/i.test(m[1])) continue;
    }
    if (m[2].length === 0) continue;
    hashes.push(`'sha256-${sha256b64(m[2])}'`);
  }
  return hashes;
}

const files = walk(appDir);
if (overlayDir && fs.existsSync(overlayDir)) {
  for (const o of walk(overlayDir)) {
    const i = files.findIndex((f) => f.key === o.key);
    if (i >= 0) files[i] = o;
    else files.push(o);
  }
  files.sort((a, b) => a.key.localeCompare(b.key));
}
// The bundles read the build's facts where the overlay has them, not the source folder's.
const factsFile = overlayDir && path.join(overlayDir, 'js/build-facts.js');
const plugins = factsFile && fs.existsSync(factsFile) ? [factsPlugin(factsFile)] : [];
const contents = new Map([['/desktop.js', Buffer.from(await desktopBundle(appDir, { probes: testBuild, plugins }), 'utf8')]]);
// The desktop layer's modules are served only as the one bundle.
for (let i = files.length - 1; i >= 0; i--) if (files[i].key.startsWith('/desktop/')) files.splice(i, 1);
if (bundlePages) {
  const { bundles, bundled } = await pageBundles(appDir, { plugins });
  for (const [key, text] of bundles) contents.set(key, Buffer.from(text, 'utf8'));
  for (let i = files.length - 1; i >= 0; i--) if (bundled.has(files[i].key)) files.splice(i, 1);
}

// The digest of the front end as packed: every key, a NUL, the hex SHA-256 of its bytes and a
// newline, in key order.
function frontEndDigest(pairs) {
  const h = crypto.createHash('sha256');
  for (const [key, bytes] of [...pairs].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0))) {
    h.update(`${key}\0${crypto.createHash('sha256').update(bytes).digest('hex')}\n`);
  }
  return h.digest('hex');
}

function sourceRevision() {
  try {
    const rev = execFileSync('git', ['-C', path.resolve(appDir), 'rev-parse', 'HEAD'], { encoding: 'utf8', timeout: 5000, stdio: ['ignore', 'pipe', 'ignore'] }).trim();
    if (/^[0-9a-f]{40}$/.test(rev)) return rev;
  } catch {
    // not a checkout: the revision is unknown
  }
  return '0'.repeat(40);
}

if (!files.some((f) => f.key === '/release-provenance.json')) {
  const digest = frontEndDigest(files.map(({ key, full }) => [key, contents.get(key) || fs.readFileSync(full)]));
  const revision = sourceRevision();
  const record = { desktopRevision: revision, webSourceRevision: revision, webArtifactSha256: digest };
  files.push({ key: '/release-provenance.json', full: null });
  contents.set('/release-provenance.json', Buffer.from(JSON.stringify(record, null, 2) + '\n'));
  files.sort((a, b) => a.key.localeCompare(b.key));
}
const blobs = [];         // distinct compressed contents
const byDigest = new Map();
const entries = [];
let offset = 0;
for (const { key, full } of files) {
  const bytes = contents.get(key) || fs.readFileSync(full);
  const digest = crypto.createHash('sha256').update(bytes).digest('hex');
  let blob = byDigest.get(digest);
  if (!blob) {
    const compressed = zlib.brotliCompressSync(bytes, {
      params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 9, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
    });
    blob = { offset, length: compressed.length, size: bytes.length, data: compressed };
    offset += compressed.length;
    blobs.push(blob);
    byDigest.set(digest, blob);
  }
  const hashes = key.endsWith('.html') ? inlineScriptHashes(bytes.toString('utf8')) : [];
  entries.push({ key, mime: mimeOf(key), blob, hashes });
}

const initHashes = initScripts.map((f) => `'sha256-${sha256b64(fs.readFileSync(f, 'utf8'))}'`);

// An output whose content is unchanged keeps its time stamp, so the build skips the
// compile and the relink behind it.
function writeIfChanged(file, data) {
  const bytes = Buffer.isBuffer(data) ? data : Buffer.from(data, 'utf8');
  if (fs.existsSync(file) && fs.readFileSync(file).equals(bytes)) return;
  fs.writeFileSync(file, bytes);
}

fs.mkdirSync(outDir, { recursive: true });
writeIfChanged(path.join(outDir, 'assets.bin'), Buffer.concat(blobs.map((b) => b.data)));
const binPath = path.resolve(outDir, 'assets.bin');
writeIfChanged(path.join(outDir, 'assets.S'),
  `  .section .rodata\n  .global ov_assets_blob\n  .global ov_assets_blob_end\n  .balign 16\nov_assets_blob:\n  .incbin "${binPath}"\nov_assets_blob_end:\n  .byte 0\n  .section .note.GNU-stack,"",@progbits\n`);

const q = (s) => JSON.stringify(s);
let cpp = '// Generated by scripts/pack-assets.mjs; do not edit.\n#include "webhost/assets.h"\n\n';
cpp += 'extern "C" const unsigned char ov_assets_blob[];\n\nnamespace webhost {\nnamespace {\n';
entries.forEach((e, i) => {
  cpp += `const char* const kHashes${i}[] = {${e.hashes.map(q).concat('nullptr').join(', ')}};\n`;
});
cpp += 'const char* const kInitHashes[] = {' + initHashes.map(q).concat('nullptr').join(', ') + '};\n';
cpp += 'const AssetEntry kEntries[] = {\n';
entries.forEach((e, i) => {
  cpp += `  {${q(e.key)}, ${q(e.mime)}, ${e.blob.offset}u, ${e.blob.length}u, ${e.blob.size}u, kHashes${i}},\n`;
});
cpp += '};\n}  // namespace\n\n';
cpp += 'AssetTable embedded_assets() {\n  return AssetTable{ov_assets_blob, kEntries, sizeof(kEntries) / sizeof(kEntries[0]), kInitHashes};\n}\n\n}  // namespace webhost\n';
writeIfChanged(path.join(outDir, 'assets_table.cpp'), cpp);
console.log(`packed ${entries.length} assets (${blobs.length} distinct, ${offset} bytes compressed)`);
