#!/usr/bin/env node
// Fails when a page script reads or writes a window global of ours: page modules meet each other
// through imports, and the host (the desktop layer, the native side, a test harness) only
// through the one host module; the desktop layer's own modules meet each other the same way, and
// the page only through the layer's globals module. Allowed to touch window are those two exits
// (EXITS). Everywhere else the check finds:
//   - a member of window, globalThis or self that the web platform does not define;
//   - a name used without a declaration that the web platform does not define;
//   - a member named as the host's globals are (OV_…, KV_…, __…__, orlavoce…), on any object.
// The web platform's names are the ones happy-dom's window and node's global object define,
// and the few newer ones listed below that the pages use.
// The two exits (EXITS) name exactly the published doors (PUBLISHED_DOORS): a name of ours there
// that is not a door, or a door neither of them names, fails the check too.
//
//   node scripts/check-page-globals.mjs [root]

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { modules, parseModule, walkNodes } from './lib/page-sources.mjs';

/** The two files through which the layer and the page modules reach window, relative to app/. */
export const EXITS = ['desktop/globals.js', 'js/shell/desktop-host.js'];

/**
 * The window globals the program publishes or reads, under the names a self-test, a developer or a
 * tool looks for: the native side's injected objects, the desktop layer's handle and facades, the
 * harness's and developer's flags, the page's answers, and the developer test hook.
 */
export const PUBLISHED_DOORS = Object.freeze([
  '__OVHOST__', '__OVHOST_INTERNALS__',
  '__KV_DESKTOP__', 'OV_LENSGATE', 'KV_STREAM_SAVE', 'KV_NATIVE_SAVE', 'OV_SAVE_EXPORT', '__KV_DESKTOP_TEST__',
  'KV_SELFTEST', 'KV_DESKTOP_DEBUG', 'KV_REC_CAP', 'KV_DG_DEBUG',
  'OV_CAMERA_MENU', 'OV_OPEN_CAMERA_SETTINGS', 'OV_CLOSE_GUARD', 'OV_TEARDOWN', 'OV_SIGNOUT_HOOKS',
  'KV_VERSION', 'KV_CHANNEL', '__KV_TEST__',
]);

// Web platform names that happy-dom's window does not have.
const PLATFORM_EXTRA = [
  'AudioContext', 'AudioData', 'AudioEncoder', 'AudioWorkletNode', 'AudioWorkletProcessor', 'BroadcastChannel',
  'EncodedAudioChunk', 'EncodedVideoChunk', 'ImageDecoder', 'MediaRecorder', 'MediaStream', 'MediaStreamTrack',
  'MediaStreamTrackProcessor', 'OfflineAudioContext', 'SpeechRecognition', 'VideoDecoder', 'VideoEncoder',
  'VideoFrame', 'Worker', 'caches', 'cancelIdleCallback', 'currentTime', 'indexedDB', 'IDBKeyRange',
  'isSecureContext', 'registerProcessor', 'requestIdleCallback', 'sampleRate', 'showSaveFilePicker',
  'webkitAudioContext', 'webkitSpeechRecognition', 'webkit', 'importScripts', 'postMessage', 'onmessage',
  'trustedTypes', 'visualViewport', 'screen', 'devicePixelRatio', 'origin', 'alert', 'confirm', 'prompt',
  'IDBRequest', 'IDBDatabase', 'IDBTransaction', 'IDBObjectStore', 'currentFrame',
];
// What the vendored classic scripts a worker loads define for it.
const VENDOR_GLOBALS = ['mammoth', 'pdfjsLib'];

export async function platformNames() {
  const names = new Set([...Object.getOwnPropertyNames(globalThis), ...PLATFORM_EXTRA, ...VENDOR_GLOBALS]);
  const { Window } = await import('happy-dom');
  const win = new Window();
  for (let o = win; o && o !== Object.prototype; o = Object.getPrototypeOf(o)) {
    for (const n of Object.getOwnPropertyNames(o)) names.add(n);
  }
  await win.happyDOM.close();
  for (const n of ['window', 'globalThis', 'self', 'document', 'arguments', 'undefined']) names.add(n);
  return names;
}

const HOST_NAMED = /^(?:__\w+__|(?:__)?(?:OV|KV)_\w*|orlavoce\w*)$/;
const WINDOW_NAMES = new Set(['window', 'globalThis', 'self']);

function bindingNames(pattern, out) {
  if (!pattern) return;
  switch (pattern.type) {
    case 'Identifier': out.add(pattern.name); break;
    case 'ObjectPattern': for (const p of pattern.properties) bindingNames(p.type === 'RestElement' ? p.argument : p.value, out); break;
    case 'ArrayPattern': for (const p of pattern.elements) bindingNames(p, out); break;
    case 'RestElement': bindingNames(pattern.argument, out); break;
    case 'AssignmentPattern': bindingNames(pattern.left, out); break;
    default: break;
  }
}

// Every name the file declares, in any scope: a name it uses besides these is a global.
function declaredNames(tree) {
  const out = new Set();
  walkNodes(tree, (node) => {
    switch (node.type) {
      case 'VariableDeclarator': bindingNames(node.id, out); break;
      case 'FunctionDeclaration': case 'FunctionExpression': case 'ArrowFunctionExpression':
        if (node.id) out.add(node.id.name);
        for (const p of node.params) bindingNames(p, out);
        break;
      case 'ClassDeclaration': case 'ClassExpression': if (node.id) out.add(node.id.name); break;
      case 'ImportSpecifier': case 'ImportDefaultSpecifier': case 'ImportNamespaceSpecifier': out.add(node.local.name); break;
      case 'CatchClause': bindingNames(node.param, out); break;
      default: break;
    }
  });
  return out;
}

// An identifier that names a variable, not a member, key or label.
function isReference(node, parent) {
  if (!parent) return true;
  switch (parent.type) {
    case 'MemberExpression': return parent.object === node || parent.computed;
    case 'Property': return parent.value === node || parent.computed;
    case 'MethodDefinition': case 'PropertyDefinition': return parent.computed && parent.key === node;
    case 'LabeledStatement': case 'BreakStatement': case 'ContinueStatement': return false;
    case 'ImportSpecifier': case 'ImportDefaultSpecifier': case 'ImportNamespaceSpecifier': return false;
    case 'ExportSpecifier': return parent.local === node && !parent.exported;
    case 'MetaProperty': return false;
    default: return true;
  }
}

function memberName(node) {
  if (!node.computed) return node.property.name ?? null;
  return node.property.type === 'Literal' && typeof node.property.value === 'string' ? node.property.value : null;
}

/** The window globals a source touches: { name, line, how }. */
export function pageGlobals(src, platform) {
  const tree = parseModule(src);
  const declared = declaredNames(tree);
  const found = [];
  walkNodes(tree, (node, parent) => {
    if (node.type === 'MemberExpression') {
      const name = memberName(node);
      if (name == null) return;
      const obj = node.object;
      if (obj.type === 'Identifier' && WINDOW_NAMES.has(obj.name) && !declared.has(obj.name) && !platform.has(name)) {
        found.push({ name, line: node.loc.start.line, how: `${obj.name}.${name}` });
      } else if (HOST_NAMED.test(name)) {
        found.push({ name, line: node.loc.start.line, how: `.${name}` });
      }
    } else if (node.type === 'Identifier' && isReference(node, parent) && !declared.has(node.name) && !platform.has(node.name)) {
      found.push({ name: node.name, line: node.loc.start.line, how: node.name });
    }
  });
  return found;
}

/** The names of ours an exit mentions, as texts or members: { name, line }. */
export function namedDoors(src) {
  const found = [];
  walkNodes(parseModule(src), (node) => {
    let name = null;
    if (node.type === 'Literal' && typeof node.value === 'string') name = node.value;
    else if (node.type === 'MemberExpression') name = memberName(node);
    if (name != null && HOST_NAMED.test(name)) found.push({ name, line: node.loc.start.line });
  });
  return found;
}

/** What is wrong with the doors the exits name ({ file: source }): { file, line, how }. */
export function doorFaults(exits) {
  const faults = [];
  const named = new Set();
  for (const [file, src] of Object.entries(exits)) {
    for (const { name, line } of namedDoors(src)) {
      named.add(name);
      if (!PUBLISHED_DOORS.includes(name)) faults.push({ file, line, how: `${name} is not a published door` });
    }
  }
  for (const door of PUBLISHED_DOORS) {
    if (!named.has(door)) faults.push({ file: EXITS.join(' or '), line: 0, how: `the door ${door} is not named` });
  }
  return faults;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const root = path.resolve(process.argv[2] || path.join(here, '..', 'app'));
  const platform = await platformNames();
  const files = modules(root).filter((f) => !EXITS.includes(path.relative(root, f).split(path.sep).join('/')));
  const found = [];
  for (const f of files) {
    const file = path.relative(root, f);
    try {
      for (const g of pageGlobals(fs.readFileSync(f, 'utf8'), platform)) found.push({ file, ...g });
    } catch (err) {
      found.push({ file, line: err.loc?.line ?? 0, how: `cannot be read: ${err.message}` });
    }
  }
  const exits = {};
  for (const file of EXITS) {
    const f = path.join(root, file);
    exits[file] = fs.existsSync(f) ? fs.readFileSync(f, 'utf8') : '';
  }
  try {
    found.push(...doorFaults(exits));
  } catch (err) {
    found.push({ file: EXITS.join(' or '), line: err.loc?.line ?? 0, how: `cannot be read: ${err.message}` });
  }
  if (found.length) {
    console.error(`window globals outside ${EXITS.join(' and ')}, or doors misnamed:`);
    for (const g of found) console.error(`  ${g.file}:${g.line} ${g.how}`);
    process.exit(1);
  }
  console.log(`no window globals in ${files.length} page scripts outside ${EXITS.join(' and ')}`);
}
