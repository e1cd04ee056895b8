// The page scripts under app/ as the source checks read them: which files are ours, and each
// one parsed (acorn) with a plain walk over its syntax tree.
import fs from 'node:fs';
import path from 'node:path';
import { parse } from 'acorn';

// Third-party and generated-from-third-party files the pages load as they are.
export const VENDORED = /(\.min\.js|[\/]webm-muxer\.mjs|[\/]qrcode\.mjs)$/;
const SKIP_DIRS = new Set(['licenses', 'fonts', 'node_modules']);

export function walk(dir, test) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) { if (!SKIP_DIRS.has(e.name)) out.push(...walk(p, test)); }
    else if (test(p)) out.push(p);
  }
  return out;
}

/** Our scripts under dir: every .js and .mjs but the vendored ones. */
export function modules(dir) {
  return walk(dir, (p) => /\.m?js$/.test(p) && !VENDORED.test(p));
}

/** The syntax tree of a module (or, failing that, of a classic script), with line numbers. */
export function parseModule(src) {
  const options = { ecmaVersion: 'latest', locations: true, allowHashBang: true };
  try {
    return parse(src, { ...options, sourceType: 'module' });
  } catch (err) {
    try {
      return parse(src, { ...options, sourceType: 'script' });
    } catch {
      throw err;
    }
  }
}

/** Calls visit(node, parent, ancestors) for every node of the tree, parents first. */
export function walkNodes(root, visit) {
  const ancestors = [];
  const go = (node, parent) => {
    visit(node, parent, ancestors);
    ancestors.push(node);
    for (const key of Object.keys(node)) {
      if (key === 'loc') continue;
      const v = node[key];
      if (Array.isArray(v)) {
        for (const c of v) if (c && typeof c.type === 'string') go(c, node);
      } else if (v && typeof v.type === 'string') {
        go(v, node);
      }
    }
    ancestors.pop();
  };
  go(root, null);
}
