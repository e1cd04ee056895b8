// Copies the third-party files the pages ship (fonts, PDF.js, Mammoth, the WebM muxer and their licences)
// from node_modules into app/. Run after `npm ci`; the copies are not committed.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const nm = (p) => path.join(top, 'node_modules', p);
const app = (p) => path.join(top, 'app', p);

const COPIES = [
  ['@fontsource-variable/schibsted-grotesk/files/schibsted-grotesk-latin-wght-normal.woff2', 'fonts/SchibstedGrotesk-var.woff2'],
  ['@fontsource-variable/archivo/files/archivo-latin-wght-normal.woff2', 'fonts/Archivo-var.woff2'],
  ['@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-wght-normal.woff2', 'fonts/JetBrainsMono-var.woff2'],
  ['@fontsource-variable/schibsted-grotesk/LICENSE', 'licenses/SchibstedGrotesk-OFL.txt'],
  ['@fontsource-variable/archivo/LICENSE', 'licenses/Archivo-OFL.txt'],
  ['@fontsource-variable/jetbrains-mono/LICENSE', 'licenses/JetBrainsMono-OFL.txt'],
  ['pdfjs-dist/build/pdf.min.js', 'pdf.min.js'],
  ['pdfjs-dist/build/pdf.worker.min.js', 'pdf.worker.min.js'],
  ['pdfjs-dist/LICENSE', 'licenses/pdfjs-3.11.174-LICENSE'],
  ['mammoth/mammoth.browser.min.js', 'mammoth.browser.min.js'],
  ['mammoth/LICENSE', 'licenses/Mammoth-BSD-2-Clause.txt'],
  ['webm-muxer/build/webm-muxer.mjs', 'webm-muxer.mjs'],
  ['webm-muxer/LICENSE', 'licenses/webm-muxer-MIT.txt'],
];

let missing = 0;
for (const [from, to] of COPIES) {
  const src = nm(from);
  if (!fs.existsSync(src)) {
    console.error(`vendor-assets: missing ${from} (run npm ci first)`);
    missing++;
    continue;
  }
  fs.mkdirSync(path.dirname(app(to)), { recursive: true });
  // An unchanged copy keeps its time stamp, so the asset pack is not rebuilt for nothing.
  if (fs.existsSync(app(to)) && fs.readFileSync(app(to)).equals(fs.readFileSync(src))) continue;
  fs.copyFileSync(src, app(to));
}
if (missing) process.exit(1);
