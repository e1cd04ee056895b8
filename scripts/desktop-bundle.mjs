// The bridge layer as the page loads it: the section scripts under app/desktop/, in the
// order app/desktop.js lists them, followed by app/desktop.js itself. Used by the asset
// packer and by the page test server, so both serve the same desktop.js.
import fs from 'node:fs';
import path from 'node:path';

const LIST_RE = /var SECTIONS = \[([^\]]*)\];/;

/** The section names app/desktop.js lists, in order. */
export function desktopSections(appDir) {
  const entry = fs.readFileSync(path.join(appDir, 'desktop.js'), 'utf8');
  const m = LIST_RE.exec(entry);
  if (!m) throw new Error('app/desktop.js lists no SECTIONS');
  return [...m[1].matchAll(/'([a-z0-9-]+)'/g)].map((s) => s[1]);
}

/** The served desktop.js: every listed section, then the entry. */
export function desktopBundle(appDir) {
  const parts = desktopSections(appDir).map((name) => fs.readFileSync(path.join(appDir, 'desktop', `${name}.js`), 'utf8'));
  parts.push(fs.readFileSync(path.join(appDir, 'desktop.js'), 'utf8'));
  return parts.map((p) => (p.endsWith('\n') ? p : p + '\n')).join('');
}
