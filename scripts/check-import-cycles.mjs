#!/usr/bin/env node
// Fails when the ES modules under app/js import each other in a circle. Reads the
// static imports and re-exports of every module and reports each cycle it finds.
//
//   node scripts/check-import-cycles.mjs [root]

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(process.argv[2] || path.join(here, '..', 'app', 'js'));

const IMPORT_RE = /(?:^|[\s;])(?:import|export)\s+(?:[\w*{}\s,$]+?\s+from\s+)?['"](\.{1,2}\/[^'"]+)['"]/g;

function modules(dir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...modules(p));
    else if (/\.m?js$/.test(e.name)) out.push(p);
  }
  return out;
}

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

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const files = modules(root);
  const cycles = findCycles(importGraph(files));
  if (cycles.length) {
    console.error(`import cycles among ${path.relative(process.cwd(), root) || '.'} modules:`);
    for (const c of cycles) console.error('  ' + c.map((f) => path.relative(root, f)).join(' -> '));
    process.exit(1);
  }
  console.log(`no import cycles among ${files.length} modules`);
}
