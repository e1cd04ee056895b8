// Copies the third-party files the pages ship (fonts, PDF.js, Mammoth, the WebM muxer and their
// licences, and the licences of what Mammoth's browser build bundles) from node_modules into app/, then writes
// the licence-notices page and the provenance record beside them. Run after `npm ci`; the
// copies are not committed.
//
// The packages whose licence texts are shipped are installed at the versions the Mammoth browser
// build names (package.json's "bundled-*" aliases); only their licence files are used.
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import { fileURLToPath } from 'node:url';

const TOP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const VERIFIED_ON = '2026-12-16';

// The fonts, the two document-import libraries and the recording's muxer.
export const SHIPPED = [
  { label: 'Schibsted Grotesk (font)', pkg: '@fontsource-variable/schibsted-grotesk', from: 'files/schibsted-grotesk-latin-wght-normal.woff2', to: 'fonts/SchibstedGrotesk-var.woff2' },
  { label: 'Archivo (font)', pkg: '@fontsource-variable/archivo', from: 'files/archivo-latin-wght-normal.woff2', to: 'fonts/Archivo-var.woff2' },
  { label: 'JetBrains Mono (font)', pkg: '@fontsource-variable/jetbrains-mono', from: 'files/jetbrains-mono-latin-wght-normal.woff2', to: 'fonts/JetBrainsMono-var.woff2' },
  { label: 'PDF.js', pkg: 'pdfjs-dist', from: 'build/pdf.min.js', to: 'pdf.min.js' },
  { label: 'PDF.js', pkg: 'pdfjs-dist', from: 'build/pdf.worker.min.js', to: 'pdf.worker.min.js' },
  { label: 'Mammoth', pkg: 'mammoth', from: 'mammoth.browser.min.js', to: 'mammoth.browser.min.js' },
  { label: 'WebM muxer', pkg: 'webm-muxer', from: 'build/webm-muxer.mjs', to: 'webm-muxer.mjs' },
  { label: 'QR code generator', pkg: 'qrcode-generator', from: 'dist/qrcode.mjs', to: 'qrcode.mjs' },
];

// Every licence text: who it belongs to, where it comes from, and how (a copy, or the one
// section of a file that holds the licence).
export const LICENCES = [
  { to: 'SchibstedGrotesk-OFL.txt', owner: 'Schibsted Grotesk', kind: 'font', pkg: '@fontsource-variable/schibsted-grotesk', from: 'LICENSE' },
  { to: 'Archivo-OFL.txt', owner: 'Archivo', kind: 'font', pkg: '@fontsource-variable/archivo', from: 'LICENSE' },
  { to: 'JetBrainsMono-OFL.txt', owner: 'JetBrains Mono', kind: 'font', pkg: '@fontsource-variable/jetbrains-mono', from: 'LICENSE' },
  { to: 'pdfjs-3.11.174-LICENSE', owner: 'PDF.js', kind: 'import', pkg: 'pdfjs-dist', from: 'LICENSE' },
  { to: 'Mammoth-BSD-2-Clause.txt', owner: 'Mammoth', kind: 'import', pkg: 'mammoth', from: 'LICENSE' },
  { to: 'webm-muxer-MIT.txt', owner: 'webm-muxer', kind: 'recording', pkg: 'webm-muxer', from: 'LICENSE' },
  { to: 'qrcode-generator-MIT.txt', owner: 'QR Code Generator for JavaScript (qrcode-generator)', kind: 'pairing', pkg: 'qrcode-generator', from: 'dist/qrcode.mjs', extract: 'source-header' },
  { to: 'jszip-3.7.1-LICENSE.markdown', owner: 'JSZip', kind: 'bundled', name: 'jszip', version: '3.7.1', pkg: 'bundled-jszip', from: 'LICENSE.markdown' },
  { to: 'pako-1.0.5-LICENSE', owner: 'pako (inside JSZip)', kind: 'nested', name: 'pako', version: '1.0.5', pkg: 'bundled-pako', from: 'LICENSE' },
  { to: 'pako-1.0.5-Zlib-NOTICE.txt', owner: 'pako (its zlib port)', kind: 'nested', name: 'pako', version: '1.0.5', pkg: 'bundled-pako', from: 'lib/zlib/deflate.js', extract: 'zlib-notice' },
  { to: 'xmldom-xmldom-0.8.6-LICENSE', owner: '@xmldom/xmldom', kind: 'bundled', name: '@xmldom/xmldom', version: '0.8.6', pkg: 'bundled-xmldom', from: 'LICENSE' },
  { to: 'dingbat-to-unicode-1.0.1-BSD-2-Clause.txt', owner: 'dingbat-to-unicode', kind: 'bundled', name: 'dingbat-to-unicode', version: '1.0.1', pkg: 'bundled-dingbat-to-unicode', from: 'LICENSE', textVersion: '1.0.2' },
  { to: 'buffer-4.9.1-LICENSE', owner: 'buffer', kind: 'bundled', name: 'buffer', version: '4.9.1', pkg: 'bundled-buffer', from: 'LICENSE' },
  { to: 'lie-3.3.0-license.md', owner: 'lie (inside JSZip)', kind: 'nested', name: 'lie', version: '3.3.0', pkg: 'bundled-lie', from: 'license.md' },
  { to: 'bluebird-3.4.7-LICENSE', owner: 'bluebird', kind: 'bundled', name: 'bluebird', version: '3.4.7', pkg: 'bundled-bluebird', from: 'LICENSE' },
  { to: 'underscore-1.13.1-LICENSE', owner: 'Underscore', kind: 'bundled', name: 'underscore', version: '1.13.1', pkg: 'bundled-underscore', from: 'LICENSE' },
  { to: 'lop-0.4.2-LICENSE', owner: 'lop', kind: 'bundled', name: 'lop', version: '0.4.2', pkg: 'bundled-lop', from: 'LICENSE' },
  { to: 'ieee754-1.1.8-LICENSE', owner: 'ieee754', kind: 'bundled', name: 'ieee754', version: '1.1.8', pkg: 'bundled-ieee754', from: 'LICENSE' },
  { to: 'base64-js-1.5.1-LICENSE', owner: 'base64-js', kind: 'bundled', name: 'base64-js', version: '1.5.1', pkg: 'bundled-base64-js', from: 'LICENSE' },
  { to: 'set-immediate-shim-1.0.1-license', owner: 'set-immediate-shim (inside JSZip)', kind: 'nested', name: 'set-immediate-shim', version: '1.0.1', pkg: 'bundled-set-immediate-shim', from: 'license', textVersion: '2.0.0' },
  { to: 'isarray-1.0.0-README-LICENSE.md', owner: 'isarray', kind: 'bundled', name: 'isarray', version: '1.0.0', pkg: 'bundled-isarray', from: 'README.md', extract: 'readme-licence' },
  { to: 'process-0.11.9-LICENSE', owner: 'process', kind: 'bundled', name: 'process', version: '0.11.9', pkg: 'bundled-process', from: 'LICENSE' },
  { to: 'immediate-3.0.6-LICENSE.txt', owner: 'immediate (inside JSZip)', kind: 'nested', name: 'immediate', version: '3.0.6', pkg: 'bundled-immediate', from: 'LICENSE.txt' },
  { to: 'option-0.2.4-LICENSE', owner: 'option', kind: 'bundled', name: 'option', version: '0.2.4', pkg: 'bundled-option', from: 'LICENSE' },
  { to: 'xmlbuilder-10.0.0-LICENSE', owner: 'xmlbuilder', kind: 'bundled', name: 'xmlbuilder', version: '10.0.0', pkg: 'bundled-xmlbuilder', from: 'LICENSE' },
];

const nm = (...p) => path.join(TOP, 'node_modules', ...p);
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// The licence of pako's zlib port: the comment at the head of its deflate source.
function zlibNotice(text) {
  const lines = text.split('\n');
  const start = lines.findIndex((l) => l.startsWith('// (C)'));
  if (start < 0) throw new Error('no zlib notice in pako');
  const out = [];
  for (let i = start; i < lines.length && lines[i].startsWith('//'); i++) out.push(lines[i].replace(/^\/\/ ?/, ''));
  if (!out.some((l) => l.includes('This notice may not be removed'))) throw new Error('the zlib notice is incomplete');
  return out.join('\n') + '\n';
}

// A package that ships no licence file states it in the comment at the head of its source.
function sourceHeader(text) {
  const lines = text.split('\n');
  const out = [];
  for (const l of lines) {
    if (!l.startsWith('//')) break;
    out.push(l.replace(/^\/\/ ?/, '').replace(/^-+$/, ''));
  }
  const body = out.join('\n').trim();
  if (!/Licensed under the MIT license/i.test(body)) throw new Error('no licence in the source header');
  return body + '\n';
}

// The licence section of a README: from its "License" heading to the end.
function readmeLicence(text) {
  const i = text.search(/^#+\s*License\s*$/im);
  if (i < 0) throw new Error('no licence section in the README');
  return text.slice(i).replace(/\s*$/, '\n');
}

function licenceBytes(entry, read = (p) => fs.readFileSync(p)) {
  const bytes = read(nm(entry.pkg, entry.from));
  if (entry.extract === 'zlib-notice') return Buffer.from(zlibNotice(bytes.toString('utf8')));
  if (entry.extract === 'readme-licence') return Buffer.from(readmeLicence(bytes.toString('utf8')));
  if (entry.extract === 'source-header') return Buffer.from(sourceHeader(bytes.toString('utf8')));
  return bytes;
}

// The packages the Mammoth browser build says it holds, from the comment at its head.
export function mammothModules(text) {
  const out = [];
  for (const m of text.matchAll(/^\/\/ Module: (\S+)@(\S+)$/gm)) out.push({ name: m[1], version: m[2] });
  return out;
}

function packageJson(pkg) {
  return JSON.parse(fs.readFileSync(nm(pkg, 'package.json'), 'utf8'));
}

function lockIntegrity(pkg) {
  const lock = JSON.parse(fs.readFileSync(path.join(TOP, 'package-lock.json'), 'utf8'));
  return lock.packages?.[`node_modules/${pkg}`]?.integrity ?? null;
}

// Checks the licences against what the builds hold: every package the Mammoth build names has
// its licence here at that version, and the JSZip inside it is JSZip's own build.
export function checkBundled() {
  const problems = [];
  const mammoth = fs.readFileSync(nm('mammoth', 'mammoth.browser.js'), 'utf8');
  const named = mammothModules(mammoth).filter((m) => m.name !== 'mammoth');
  for (const m of named) {
    const entry = LICENCES.find((l) => l.name === m.name && l.kind === 'bundled');
    if (!entry) problems.push(`no licence for ${m.name}@${m.version}, which the Mammoth build holds`);
    else if (entry.version !== m.version) problems.push(`${m.name}: licence of ${entry.version}, the build holds ${m.version}`);
  }
  for (const l of LICENCES.filter((x) => x.version)) {
    const installed = packageJson(l.pkg).version;
    if (installed !== (l.textVersion || l.version)) problems.push(`${l.pkg} is ${installed}, not ${l.textVersion || l.version}`);
  }
  const jszip = fs.readFileSync(nm('bundled-jszip', 'dist', 'jszip.min.js'), 'utf8');
  if (!mammoth.includes(jszip)) problems.push('the JSZip inside the Mammoth build is not JSZip 3.7.1\'s own build');
  // JSZip's dependencies, and theirs (lie brings immediate).
  const deps = { ...packageJson('bundled-jszip').dependencies, ...packageJson('bundled-lie').dependencies };
  for (const l of LICENCES.filter((x) => x.kind === 'nested')) {
    if (!deps[l.name]) problems.push(`JSZip 3.7.1 does not depend on ${l.name}, not even through lie`);
  }
  return problems;
}

const REMAINING = [
  'dingbat-to-unicode 1.0.1 ships no licence file: the text is the one of 1.0.2, the same package by the same author under the same declared licence (BSD-2-Clause).',
  'set-immediate-shim 1.0.1 ships no licence file (its package declares MIT and its readme names Sindre Sorhus): the text is the licence file of 2.0.0 of the same package.',
  'isarray 1.0.0 ships no licence file: the text is the licence section of its README.',
  'qrcode-generator ships no licence file: the text is the licence statement at the head of its source, which names the MIT licence.',
  'The pako, lie, immediate and set-immediate-shim code inside JSZip\'s build is minified there; it was matched by JSZip 3.7.1\'s declared dependencies and versions, not byte for byte.',
];

function manifest(files, jszipMatched) {
  const dependencySources = LICENCES.filter((l) => l.name).reduce((list, l) => {
    let rec = list.find((r) => r.name === l.name);
    if (!rec) {
      rec = { name: l.name, version: l.version, url: `npm:${l.name}@${l.textVersion || l.version}`, integrity: lockIntegrity(l.pkg), files: [] };
      list.push(rec);
    }
    rec.files.push(`licenses/${l.to}`);
    return list;
  }, []).sort((a, b) => a.name.localeCompare(b.name));
  const sources = {};
  for (const s of SHIPPED) sources[s.label] = `npm:${s.pkg}@${packageJson(s.pkg).version}`;
  return {
    verifiedOn: VERIFIED_ON,
    scope: 'The fonts, PDF.js, the Mammoth browser build, the WebM muxer and the QR code generator shipped among the embedded files, and the licence texts of every package those builds hold. '
      + 'Each file below is the one installed from the package named in sources or dependencySources at the lock file\'s integrity; its digest is of the shipped bytes.',
    files,
    sources,
    dependencySources,
    remainingEvidence: REMAINING,
    nestedJsZipEvidence: jszipMatched
      ? 'The Mammoth browser build (mammoth.browser.js of mammoth 1.12.0, of which mammoth.browser.min.js is the minified form) contains dist/jszip.min.js of jszip 3.7.1 byte for byte; its own header names JSZip v3.7.1 and pako.'
      : 'The JSZip inside the Mammoth build could not be matched to JSZip 3.7.1.',
  };
}

const escapeHtml = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

export function noticesPage() {
  const row = (l) => `      <li><a href="${escapeHtml(l.to)}">${escapeHtml(l.to)}</a> — ${escapeHtml(l.owner)}${l.version ? ' ' + escapeHtml(l.version) : ''}</li>`;
  const group = (title, kinds, intro) => [
    `    <h2>${title}</h2>`,
    `    <p>${intro}</p>`,
    '    <ul>',
    ...LICENCES.filter((l) => kinds.includes(l.kind)).map(row),
    '    </ul>',
  ];
  return [
    '<!doctype html>',
    '<html lang="en">',
    '<head>',
    '  <meta charset="utf-8">',
    '  <meta name="viewport" content="width=device-width, initial-scale=1">',
    '  <title>Third-party notices — Orlavoce</title>',
    '  <style>body{font:15px/1.5 system-ui,sans-serif;max-width:760px;margin:24px auto;padding:0 18px;background:#0a0a0c;color:#f1efe8}a{color:#f4b942}h1{font-size:22px}h2{font-size:17px;margin-top:28px}</style>',
    '</head>',
    '<body>',
    '  <main>',
    '    <h1>Third-party notices</h1>',
    '    <p>Orlavoce ships the fonts, document-import libraries, recording library and QR code library below. Each licence text is the package\'s own, unchanged.</p>',
    ...group('Fonts', ['font'], 'The workspace and the reader use these typefaces, under the SIL Open Font License.'),
    ...group('Document import', ['import'], 'PDF documents are read with PDF.js; DOCX documents with Mammoth.'),
    ...group('Recording', ['recording'], 'Takes are written as WebM files with webm-muxer.'),
    ...group('Phone pairing', ['pairing'], 'The pairing link for a phone is also shown as a QR code, drawn with qrcode-generator.'),
    ...group('Inside the Mammoth build', ['bundled'], 'The Mammoth browser build holds these packages.'),
    ...group('Inside JSZip, within the Mammoth build', ['nested'], 'JSZip\'s own build holds these.'),
    '    <h2>Versions, sources and verification scope</h2>',
    '    <p><a href="vendor-manifest.json">vendor-manifest.json</a> records where each file comes from, its digest and what was checked.</p>',
    '  </main>',
    '</body>',
    '</html>',
    '',
  ].join('\n');
}

function writeIfChanged(file, bytes) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  // An unchanged copy keeps its time stamp, so the asset pack is not rebuilt for nothing.
  if (fs.existsSync(file) && fs.readFileSync(file).equals(bytes)) return;
  fs.writeFileSync(file, bytes);
}

export function vendor(appDir = path.join(TOP, 'app')) {
  const missing = [];
  const files = [];
  const put = (rel, bytes) => {
    writeIfChanged(path.join(appDir, rel), bytes);
    files.push({ path: rel, sha256: sha256(bytes) });
  };
  for (const s of SHIPPED) {
    const src = nm(s.pkg, s.from);
    if (!fs.existsSync(src)) missing.push(`${s.pkg}/${s.from}`);
    else put(s.to, fs.readFileSync(src));
  }
  for (const l of LICENCES) {
    if (!fs.existsSync(nm(l.pkg, l.from))) missing.push(`${l.pkg}/${l.from}`);
    else put(`licenses/${l.to}`, licenceBytes(l));
  }
  if (missing.length) return { missing, problems: [] };
  const problems = checkBundled();
  const jszipMatched = !problems.some((p) => p.includes('JSZip inside'));
  writeIfChanged(path.join(appDir, 'licenses/index.html'), Buffer.from(noticesPage()));
  writeIfChanged(path.join(appDir, 'licenses/vendor-manifest.json'), Buffer.from(JSON.stringify(manifest(files, jszipMatched), null, 2) + '\n'));
  return { missing, problems };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const { missing, problems } = vendor();
  for (const m of missing) console.error(`vendor-assets: missing ${m} (run npm ci first)`);
  for (const p of problems) console.error(`vendor-assets: ${p}`);
  if (missing.length || problems.length) process.exit(1);
}
