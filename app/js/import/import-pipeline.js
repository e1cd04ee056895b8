// The import pipeline: every uploaded, picked or dropped file is read under bounds,
// turned into a script and added to the library; each file fails on its own.

import { MSG_IMPORT_RUNNING, isImportAborted } from './import-operation.js';
import { plural } from '../library/library-list.js';

const MAX_UPLOAD_BYTES = 25 * 1024 * 1024;
export const MAX_TEXT_CHARS = 2 * 1024 * 1024;
export const MAX_TEXT_TAGS = 50000;
const IMPORT_EXTENSIONS = Object.freeze(['.docx', '.pdf', '.rtf', '.html', '.htm', '.txt', '.md']);
export const MSG_TEXT_TOO_LARGE = 'Text imports must be smaller than 2 MB. Split the document or paste a shorter script.';
export const MSG_TOO_MUCH_FORMATTING = 'That document has too much formatting. Paste plain text instead.';
const MSG_NO_TEXT = 'no readable text found';

const extensionOf = (name) => {
  const n = String(name || '').toLowerCase();
  const dot = n.lastIndexOf('.');
  return dot >= 0 ? n.slice(dot) : '';
};
export const isImportable = (name) => IMPORT_EXTENSIONS.includes(extensionOf(name));
export const scriptNameOf = (fileName) => {
  const n = String(fileName || '');
  const dot = n.lastIndexOf('.');
  return dot > 0 ? n.slice(0, dot) : n;
};

function tooLargeText(size) {
  return `that file is ${Math.round(size / (1024 * 1024))} MB — scripts are text, so anything over 25 MB is probably not one. Copy the text and use “New Script” instead.`;
}

const MSG_OLD_DOC = 'this is an old-format .doc, not a .docx. In Word: File → Save As → Word Document (.docx). Or just copy the text and use “New Script”.';
const MSG_NOT_DOCX = 'this isn’t a real Word .docx inside (it looks like a Pages or exported file). In Pages: File → Export To → Word. Or copy the text and use “New Script” to paste it.';
const MSG_DOCX_FAILED = 'the file is a valid .docx but couldn’t be parsed — open it in Word, re-save as .docx, or use “New Script” to paste the text';
const MSG_PDF_FAILED = 'PDF could not be read';
const MSG_PDF_EMPTY = 'this PDF has no extractable text (it may be scanned images — OCR needed)';
const MSG_NO_TEXT_INSIDE = 'no readable text found inside';
const MSG_EMPTY_FILE = 'file is empty';
const MSG_PAGES = 'Apple Pages / old .doc can’t be read directly — in that app choose Export/Save As → PDF or Word (.docx), then upload that';
const MSG_UNSUPPORTED = 'unsupported type — use .docx, .pdf, .rtf, .html or .txt';

// Checks a text import against the page's bounds; answers the text.
function boundImportText(text) {
  if (text.length > MAX_TEXT_CHARS || new TextEncoder().encode(text).length > MAX_TEXT_CHARS) throw new Error(MSG_TEXT_TOO_LARGE);
  let tags = 0;
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 60 && ++tags > MAX_TEXT_TAGS) throw new Error(MSG_TOO_MUCH_FORMATTING);
  return text;
}

// Shown while a batch of files imports, one file at a time.
const progressText = (at, of, name) => `Importing ${at} of ${of}: ${name}…`;

// The lines of an import's summary; the first is the sentence, then failures.
export function importSummary({ added, failures, folderUpload, folders, skipped, extra }) {
  const lines = [];
  let head = '';
  if (folderUpload) {
    head = `Imported ${plural(added, 'script', 'scripts')}`;
    if (folders) head += ` into ${plural(folders, 'folder', 'folders')}`;
    if (skipped) head += `; skipped ${plural(skipped, 'file', 'files')}`;
    head += `.${extra ? ` ${extra}` : ''} `;
  } else if (added) {
    head = `Added ${plural(added, 'script', 'scripts')}. `;
  }
  lines.push(head);
  if (failures.length) {
    lines.push('Could not add:');
    lines.push(...failures);
  }
  return { lines, bad: added === 0 && failures.length > 0 };
}

// deps: ops (import operations), parseDocument, addToLibrary, sanitizeRich,
// htmlFileToRich, rtfToText, wordCount(entry), show({lines, bad}), say(text, bad).
export function createImportPipeline(deps) {
  const { ops } = deps;

  async function readImportText(file, op, encoding) {
    let text;
    if (encoding) {
      const bytes = await ops.readLibraryImport(file, 'arrayBuffer', op);
      text = new TextDecoder(encoding, { fatal: true }).decode(bytes);
    } else {
      text = await ops.readLibraryImport(file, 'text', op);
    }
    return boundImportText(text);
  }

  async function readDocument(file, type, op) {
    const buffer = await ops.readLibraryImport(file, 'arrayBuffer', op);
    return { buffer, head: new Uint8Array(buffer, 0, Math.min(4, buffer.byteLength)) };
  }

  async function parse(type, buffer, op, fallback) {
    try {
      return await deps.parseDocument(type, buffer, op.controller.signal);
    } catch (err) {
      if (isImportAborted(err) || (err && err.message)) throw err;
      throw new Error(fallback);
    }
  }

  // A file becomes {rich} or {text}, with the message for a script without words.
  async function toScript(file, op) {
    if (file.size > MAX_UPLOAD_BYTES) throw new Error(tooLargeText(file.size));
    const ext = extensionOf(file.name);
    if (ext === '.docx') {
      const { buffer, head } = await readDocument(file, 'docx', op);
      if (!(head[0] === 0x50 && head[1] === 0x4B)) {
        throw new Error(head[0] === 0xD0 && head[1] === 0xCF && head[2] === 0x11 && head[3] === 0xE0 ? MSG_OLD_DOC : MSG_NOT_DOCX);
      }
      const html = await parse('docx', buffer, op, MSG_DOCX_FAILED);
      return { entry: { rich: deps.sanitizeRich(html) }, empty: MSG_NO_TEXT_INSIDE };
    }
    if (ext === '.pdf') {
      const { buffer } = await readDocument(file, 'pdf', op);
      const text = await parse('pdf', buffer, op, MSG_PDF_FAILED);
      if (!text.trim()) throw new Error(MSG_PDF_EMPTY);
      return { entry: { text }, empty: MSG_NO_TEXT };
    }
    if (ext === '.rtf') return { entry: { text: deps.rtfToText(await readImportText(file, op, 'windows-1252')) }, empty: MSG_NO_TEXT };
    if (ext === '.html' || ext === '.htm') return { entry: { rich: deps.htmlFileToRich(await readImportText(file, op)) }, empty: MSG_NO_TEXT };
    if (ext === '.txt' || ext === '.md') return { entry: { text: await readImportText(file, op) }, empty: MSG_EMPTY_FILE };
    if (ext === '.pages' || ext === '.doc') throw new Error(MSG_PAGES);
    throw new Error(MSG_UNSUPPORTED);
  }

  async function loadFiles(files, opts = {}) {
    const list = [...(files || [])];
    if (!list.length) return;
    const op = ops.beginLibraryImport();
    if (!op) {
      deps.say(MSG_IMPORT_RUNNING, false);
      return;
    }
    try {
      let added = 0;
      let selected = false;
      const failures = [];
      const folders = new Set();
      for (const [i, file] of list.entries()) {
        if (list.length > 1) deps.say(progressText(i + 1, list.length, file.name), false);
        try {
          const { entry, empty } = await toScript(file, op);
          if (!ops.ownsLibraryImport(op)) return;
          const folder = opts.folderOf ? opts.folderOf.get(file) ?? '' : opts.folder ?? '';
          const script = { name: scriptNameOf(file.name), ...entry, folder };
          if (!deps.wordCount(script)) throw new Error(empty);
          const item = deps.addToLibrary(script, !selected);
          if (!item) throw new Error(empty);
          selected = true;
          added++;
          if (item.folder) folders.add(item.folder);
        } catch (err) {
          if (!ops.ownsLibraryImport(op)) return;
          failures.push(`${file.name} — ${(err && err.message) || 'unknown error'}`);
        }
      }
      if (!ops.ownsLibraryImport(op)) return;
      deps.show(importSummary({
        added, failures, folderUpload: Boolean(opts.folderOf), folders: folders.size, skipped: opts.skipped || 0, extra: opts.extra || '',
      }));
    } finally {
      ops.finishLibraryImport(op);
    }
  }

  return { loadFiles, readImportText, toScript };
}
