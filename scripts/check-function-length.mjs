#!/usr/bin/env node
// Fails when a function in the page scripts under app/ or the services under services/ runs over 150 lines: every function
// declaration, function expression, arrow function and method, its body counted from the line
// of its opening brace to the line of its closing one (a nested function counts within its
// outer one, and on its own as well). Third-party files are left out, as the import check does.
//
//   node scripts/check-function-length.mjs [root]

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { modules, parseModule, walkNodes } from './lib/page-sources.mjs';

export const MAX_LINES = 150;

const FUNCTIONS = new Set(['FunctionDeclaration', 'FunctionExpression', 'ArrowFunctionExpression']);

// What a reader of the report looks for: the function's own name, else the name it is given.
function nameOf(node, parent) {
  if (node.id) return node.id.name;
  if (!parent) return '(anonymous)';
  const key = parent.key;
  if ((parent.type === 'MethodDefinition' || parent.type === 'Property' || parent.type === 'PropertyDefinition') && key) {
    return key.name || key.value || '(computed)';
  }
  if (parent.type === 'VariableDeclarator' && parent.id.type === 'Identifier') return parent.id.name;
  if (parent.type === 'AssignmentExpression' && parent.left.type === 'MemberExpression' && parent.left.property) {
    return parent.left.property.name || '(computed)';
  }
  return '(anonymous)';
}

/** Every function in the source whose body spans more than `max` lines: { name, line, lines }. */
export function longFunctions(src, max = MAX_LINES) {
  const out = [];
  walkNodes(parseModule(src), (node, parent) => {
    if (!FUNCTIONS.has(node.type) || node.body.type !== 'BlockStatement') return;
    const lines = node.body.loc.end.line - node.body.loc.start.line + 1;
    if (lines > max) out.push({ name: nameOf(node, parent), line: node.loc.start.line, lines });
  });
  return out;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const roots = process.argv[2] ? [path.resolve(process.argv[2])] : ['app', 'services'].map((d) => path.join(here, '..', d));
  const top = process.argv[2] ? roots[0] : path.join(here, '..');
  const found = [];
  const files = roots.flatMap((root) => modules(root));
  for (const f of files) {
    const file = path.relative(top, f);
    try {
      for (const fn of longFunctions(fs.readFileSync(f, 'utf8'))) found.push({ file, ...fn });
    } catch (err) {
      found.push({ file, line: err.loc?.line ?? 0, name: `cannot be read: ${err.message}`, lines: 0 });
    }
  }
  if (found.length) {
    console.error(`functions over ${MAX_LINES} lines in ${roots.map((root) => path.relative(process.cwd(), root) || '.').join(' and ')}:`);
    for (const fn of found) console.error(`  ${fn.file}:${fn.line} ${fn.name} (${fn.lines} lines)`);
    process.exit(1);
  }
  console.log(`no function over ${MAX_LINES} lines in ${files.length} scripts`);
}
