#!/usr/bin/env node
// Fails when the page scripts under app/ import each other in a circle, or when a page script
// is outside the module graph. Reads the static imports and re-exports of every module and
// reports each cycle it finds. Then, for a folder with pages (*.html): the only classic script
// a page may load is the injected desktop layer (desktop.js, bundled from its own modules), and
// every script of ours must be reached from a page's module scripts or the desktop layer's
// entries, through imports, dynamic imports, or the address of a worker or worklet.
//
//   node scripts/check-import-cycles.mjs [root]

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { VENDORED, modules, walk } from './lib/page-sources.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(process.argv[2] || path.join(here, '..', 'app'));

// The desktop layer the host injects: the one classic script a page loads.
const INJECTED = 'desktop.js';
const DESKTOP_ENTRIES = ['desktop.js', 'desktop/test-build.js'];

const IMPORT_RE = /(?:^|[\s;])(?:import|export)\s+(?:[\w*{}\s,$]+?\s+from\s+)?['"](\.{1,2}\/[^'"]+)['"]/g;

// Comments are blanked so an import named in one does not count.
function stripComments(src) {
  return src.replace(/\/\*[\s\S]*?\*\//g, ' ').replace(/(^|[^:'"\\])\/\/.*$/gm, '$1');
}

export function importGraph(files) {
  const graph = new Map();
  for (const f of files) {
    const src = stripComments(fs.readFileSync(f, 'utf8'));
    const deps = new Set();
    for (const m of src.matchAll(IMPORT_RE)) deps.add(path.resolve(path.dirname(f), m[1]));
    graph.set(f, [...deps].filter((d) => graph.has(d) || files.includes(d)));
  }
  return graph;
}

/** Every cycle as a list of files, each found once from its first member in walk order. */
export function findCycles(graph) {
  const cycles = [];
  const state = new Map(); // undefined: unseen, 1: on the stack, 2: done
  const stack = [];
  const visit = (n) => {
    state.set(n, 1);
    stack.push(n);
    for (const d of graph.get(n) || []) {
      if (state.get(d) === 1) cycles.push(stack.slice(stack.indexOf(d)).concat(d));
      else if (!state.has(d)) visit(d);
    }
    stack.pop();
    state.set(n, 2);
  };
  for (const n of [...graph.keys()].sort()) if (!state.has(n)) visit(n);
  return cycles;
}

const SCRIPT_TAG_RE = /<script\b([^>]*)>/gi;
const DYNAMIC_RE = /\bimport\(\s*['"](\.{1,2}\/[^'"]+)['"]\s*\)/g;
// A worker's, worklet's or module's address: relative to the page (the app's root).
const ADDRESS_RE = /['"]([\w./-]+\.m?js)(?:\?[^'"]*)?['"]/g;

/** The page scripts: { modules: files a page loads as modules, classic: src of classic ones }. */
export function pageScripts(dir) {
  const pages = walk(dir, (p) => p.endsWith('.html'));
  const out = { pages, modules: [], classic: [] };
  for (const page of pages) {
    for (const m of fs.readFileSync(page, 'utf8').matchAll(SCRIPT_TAG_RE)) {
      const src = /\bsrc\s*=\s*["']?([^"'\s>]+)/i.exec(m[1]);
      if (!src) continue;
      const file = path.resolve(path.dirname(page), src[1].split('?')[0]);
      if (/\btype\s*=\s*["']?module/i.test(m[1])) out.modules.push(file);
      else out.classic.push(path.relative(dir, file));
    }
  }
  return out;
}

/** The scripts reached from the entries through imports, dynamic imports and addresses. */
export function reached(dir, entries, graph) {
  const seen = new Set();
  const stack = entries.filter((f) => fs.existsSync(f));
  while (stack.length) {
    const f = stack.pop();
    if (seen.has(f)) continue;
    seen.add(f);
    const src = stripComments(fs.readFileSync(f, 'utf8'));
    const next = [...(graph.get(f) || [])];
    for (const m of src.matchAll(DYNAMIC_RE)) next.push(path.resolve(path.dirname(f), m[1]));
    for (const m of src.matchAll(ADDRESS_RE)) next.push(path.resolve(dir, m[1]));
    for (const n of next) if (!seen.has(n) && fs.existsSync(n) && /\.m?js$/.test(n) && !VENDORED.test(n)) stack.push(n);
  }
  return seen;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const files = modules(root);
  const graph = importGraph(files);
  const cycles = findCycles(graph);
  if (cycles.length) {
    console.error(`import cycles among ${path.relative(process.cwd(), root) || '.'} modules:`);
    for (const c of cycles) console.error('  ' + c.map((f) => path.relative(root, f)).join(' -> '));
    process.exit(1);
  }
  console.log(`no import cycles among ${files.length} modules`);
  const pages = pageScripts(root);
  if (pages.pages.length) {
    const classic = pages.classic.filter((src) => src !== INJECTED);
    const seen = reached(root, [...pages.modules, ...DESKTOP_ENTRIES.map((e) => path.join(root, e))], graph);
    const outside = files.filter((f) => !seen.has(f)).map((f) => path.relative(root, f));
    if (classic.length || outside.length) {
      if (classic.length) console.error(`classic scripts a page loads (only ${INJECTED}, the injected desktop layer, may be one): ${classic.join(', ')}`);
      if (outside.length) console.error(`page scripts outside the module graph: ${outside.join(', ')}`);
      process.exit(1);
    }
    console.log(`every page script of ${pages.pages.length} pages is in the module graph (${INJECTED} is the injected desktop layer)`);
  }
}
