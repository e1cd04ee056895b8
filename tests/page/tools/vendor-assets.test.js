// The shipped third-party files and their licences, as scripts/vendor-assets.mjs lays them out:
// every package the builds hold has its licence text, the notices page links every text, and
// the provenance record's digests are of the files shipped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { checkBundled, LICENCES, mammothModules, noticesPage, SHIPPED } from '../../../scripts/vendor-assets.mjs';

const TOP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const APP = path.join(TOP, 'app');
const LICENCE_DIR = path.join(APP, 'licenses');

// The licence texts the program ships, by file name.
const EXPECTED = [
  'Archivo-OFL.txt', 'JetBrainsMono-OFL.txt', 'SchibstedGrotesk-OFL.txt', 'pdfjs-3.11.174-LICENSE', 'Mammoth-BSD-2-Clause.txt', 'webm-muxer-MIT.txt',
  'jszip-3.7.1-LICENSE.markdown', 'pako-1.0.5-LICENSE', 'pako-1.0.5-Zlib-NOTICE.txt', 'xmldom-xmldom-0.8.6-LICENSE',
  'dingbat-to-unicode-1.0.1-BSD-2-Clause.txt', 'buffer-4.9.1-LICENSE', 'lie-3.3.0-license.md', 'bluebird-3.4.7-LICENSE',
  'underscore-1.13.1-LICENSE', 'lop-0.4.2-LICENSE', 'ieee754-1.1.8-LICENSE', 'base64-js-1.5.1-LICENSE',
  'set-immediate-shim-1.0.1-license', 'isarray-1.0.0-README-LICENSE.md', 'process-0.11.9-LICENSE', 'immediate-3.0.6-LICENSE.txt',
  'option-0.2.4-LICENSE', 'xmlbuilder-10.0.0-LICENSE', 'qrcode-generator-MIT.txt',
];

test('every package the Mammoth and JSZip builds hold has its licence at the version they hold', () => {
  assert.deepEqual(checkBundled(), []);
  const held = mammothModules(fs.readFileSync(path.join(TOP, 'node_modules/mammoth/mammoth.browser.js'), 'utf8'));
  assert.ok(held.length >= 13, JSON.stringify(held));
  for (const m of held.filter((x) => x.name !== 'mammoth')) {
    assert.ok(LICENCES.some((l) => l.name === m.name && l.version === m.version), `${m.name}@${m.version}`);
  }
  assert.deepEqual(LICENCES.map((l) => l.to).sort(), [...EXPECTED].sort());
});

test('the licence folder holds exactly the texts, the notices page and the provenance record', () => {
  assert.deepEqual(fs.readdirSync(LICENCE_DIR).sort(), [...EXPECTED, 'index.html', 'vendor-manifest.json'].sort());
  for (const name of EXPECTED) {
    const text = fs.readFileSync(path.join(LICENCE_DIR, name), 'utf8');
    assert.match(text, /copyright|permission|licen[cs]e/i, name);
  }
  // copies are the packages' own bytes
  for (const l of LICENCES.filter((x) => !x.extract)) {
    assert.ok(fs.readFileSync(path.join(LICENCE_DIR, l.to)).equals(fs.readFileSync(path.join(TOP, 'node_modules', l.pkg, l.from))), l.to);
  }
  assert.match(fs.readFileSync(path.join(LICENCE_DIR, 'pako-1.0.5-Zlib-NOTICE.txt'), 'utf8'), /^\(C\) 1995-2013 Jean-loup Gailly and Mark Adler\n[\s\S]*This notice may not be removed or altered from any source distribution\.\n$/);
  assert.match(fs.readFileSync(path.join(LICENCE_DIR, 'isarray-1.0.0-README-LICENSE.md'), 'utf8'), /^## License\n\n\(MIT\)\n\nCopyright \(c\) 2013 Julian Gruber/);
});

test('the notices page links every licence text and the provenance record, and names whose each is', () => {
  const page = fs.readFileSync(path.join(LICENCE_DIR, 'index.html'), 'utf8');
  assert.equal(page, noticesPage());
  assert.match(page, /<title>Third-party notices — Orlavoce<\/title>/);
  const links = [...page.matchAll(/<a href="([^"]+)">/g)].map((m) => m[1]);
  assert.deepEqual(links.filter((l) => l !== 'vendor-manifest.json').sort(), [...EXPECTED].sort());
  assert.match(page, /<h2>Versions, sources and verification scope<\/h2>\n\s*<p><a href="vendor-manifest.json">/);
  for (const owner of ['Schibsted Grotesk', 'Archivo', 'JetBrains Mono', 'PDF.js', 'Mammoth', 'JSZip', 'pako', 'webm-muxer', 'qrcode-generator']) assert.ok(page.includes(owner), owner);
  assert.doesNotMatch(page, /<script/i);
});

test('the provenance record: every shipped file with its digest, the sources and what was checked', () => {
  const m = JSON.parse(fs.readFileSync(path.join(LICENCE_DIR, 'vendor-manifest.json'), 'utf8'));
  assert.deepEqual(Object.keys(m), ['verifiedOn', 'scope', 'files', 'sources', 'dependencySources', 'remainingEvidence', 'nestedJsZipEvidence']);
  assert.match(m.verifiedOn, /^\d{4}-\d{2}-\d{2}$/);
  const paths = m.files.map((f) => f.path).sort();
  assert.deepEqual(paths, [...SHIPPED.map((s) => s.to), ...EXPECTED.map((e) => `licenses/${e}`)].sort());
  for (const f of m.files) {
    assert.equal(crypto.createHash('sha256').update(fs.readFileSync(path.join(APP, f.path))).digest('hex'), f.sha256, f.path);
  }
  assert.equal(m.sources['PDF.js'], 'npm:pdfjs-dist@3.11.174');
  assert.equal(m.sources.Mammoth, 'npm:mammoth@1.12.0');
  const names = m.dependencySources.map((d) => d.name);
  for (const n of ['@xmldom/xmldom', 'base64-js', 'bluebird', 'buffer', 'dingbat-to-unicode', 'ieee754', 'immediate', 'isarray', 'jszip',
    'lie', 'lop', 'option', 'pako', 'process', 'set-immediate-shim', 'underscore', 'xmlbuilder']) {
    assert.ok(names.includes(n), n);
  }
  for (const d of m.dependencySources) {
    assert.match(d.integrity, /^sha512-/, d.name);
    for (const f of d.files) assert.ok(paths.includes(f), f);
  }
  assert.match(m.nestedJsZipEvidence, /byte for byte/);
  assert.ok(m.remainingEvidence.length > 0);
});
