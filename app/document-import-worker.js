// Document import worker: one Word or PDF document per worker, answered as
// {value} (Word: HTML, PDF: text) or {error}. The page ends this worker after the
// answer or on its deadline. Every limit here bounds the work accepted and kept.
/* global importScripts, mammoth, pdfjsLib */
'use strict';

const MIB = 1024 * 1024;
const IMPORT_LIMITS = Object.freeze({
  raw: 25 * MIB, entries: 500, unpacked: 16 * MIB, entry: 8 * MIB, pages: 250,
  items: 50000, chars: 500000, output: 2 * MIB, nodes: 50000,
  pdfContent: 32 * MIB,
});

function importLimit(what) {
  return new Error(`Import limit: ${what}. Split the document or copy its text into a new script.`);
}

function utf8Length(text) {
  return new TextEncoder().encode(text).length;
}

function boundedOutput(value) {
  if (typeof value !== 'string' || value.length > IMPORT_LIMITS.output || utf8Length(value) > IMPORT_LIMITS.output) {
    throw importLimit('extracted text exceeds 2 MB');
  }
  return value;
}

// ---- Word archives ----------------------------------------------------------------

// Checks the archive's own directory before any converter sees it; answers the entries.
function preflightDocx(bytes) {
  const size = bytes.length;
  if (size < 22 || size > IMPORT_LIMITS.raw) throw importLimit('invalid or oversized Word archive');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at) => view.getUint16(at, true);
  const u32 = (at) => view.getUint32(at, true);
  let end = -1;
  for (let i = size - 22; i >= Math.max(0, size - 65557); i--) {
    if (u32(i) === 0x06054b50 && i + 22 + u16(i + 20) === size) { end = i; break; }
  }
  if (end < 0) throw importLimit('Word archive directory is missing');
  const count = u16(end + 10);
  const dirSize = u32(end + 12);
  const dirOffset = u32(end + 16);
  if (u16(end + 4) !== 0 || u16(end + 6) !== 0 || u16(end + 8) !== count || count === 0xFFFF
    || dirSize === 0xFFFFFFFF || dirOffset === 0xFFFFFFFF || dirOffset + dirSize !== end
    || count === 0 || count > IMPORT_LIMITS.entries) throw importLimit('unsupported or excessive Word archive entries');
  const names = new Set();
  const decoder = new TextDecoder();
  const entries = [];
  let total = 0;
  let at = dirOffset;
  for (let k = 0; k < count; k++) {
    if (at + 46 > end || u32(at) !== 0x02014b50) throw importLimit('malformed Word archive directory');
    const flags = u16(at + 8);
    const method = u16(at + 10);
    const compressed = u32(at + 20);
    const unpacked = u32(at + 24);
    const nameLen = u16(at + 28);
    const next = at + 46 + nameLen + u16(at + 30) + u16(at + 32);
    const local = u32(at + 42);
    if (next > end || flags & 1 || (method !== 0 && method !== 8) || compressed === 0xFFFFFFFF
      || unpacked > IMPORT_LIMITS.entry || local + 30 > dirOffset) throw importLimit('unsupported or oversized Word archive entry');
    const nameBytes = bytes.subarray(at + 46, at + 46 + nameLen);
    const name = decoder.decode(nameBytes);
    if (names.has(name) || name.includes('\0')) throw importLimit('duplicate Word archive entry');
    names.add(name);
    if (u32(local) !== 0x04034b50 || u16(local + 8) !== method || u16(local + 6) !== flags) throw importLimit('inconsistent Word archive entry');
    const localName = u16(local + 26);
    const dataStart = local + 30 + localName + u16(local + 28);
    if (localName !== nameLen || dataStart + compressed > dirOffset) throw importLimit('invalid Word archive entry bounds');
    for (let b = 0; b < nameLen; b++) {
      if (bytes[local + 30 + b] !== nameBytes[b]) throw importLimit('inconsistent Word archive entry name');
    }
    if (!(flags & 8) && (u32(local + 18) !== compressed || u32(local + 22) !== unpacked)) throw importLimit('inconsistent Word archive entry sizes');
    total += unpacked;
    if (total > IMPORT_LIMITS.unpacked) throw importLimit('Word archive expands beyond 16 MB');
    entries.push({ name, method, compressed, unpacked, dataStart });
    at = next;
  }
  if (at !== end || !names.has('word/document.xml')) throw importLimit('not a supported Word document');
  return entries;
}

// The directory's sizes are the document's claim; this measures what the data really
// expands to, counting without keeping.
async function verifyDocxExpansion(bytes, entries) {
  let total = 0;
  for (const e of entries) {
    if (e.method === 0) {
      if (e.compressed !== e.unpacked) throw importLimit('stored Word entry size does not match its directory');
      total += e.unpacked;
    } else {
      if (typeof DecompressionStream !== 'function') {
        throw new Error('This browser does not support bounded Word archive decompression. Copy the text into a new script, or use a current browser.');
      }
      const data = bytes.slice(e.dataStart, e.dataStart + e.compressed);
      const reader = new Blob([data]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
      let size = 0;
      try {
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          size += value.length;
          if (size > IMPORT_LIMITS.entry || total + size > IMPORT_LIMITS.unpacked) throw importLimit('Word archive actual expansion exceeds its budget');
          if (size > e.unpacked) throw importLimit('Word entry actual expansion exceeds its declared size');
        }
      } catch (err) {
        reader.cancel().catch(() => {});
        throw err;
      }
      if (size !== e.unpacked) throw importLimit('Word entry actual size does not match its directory');
      total += size;
    }
    if (total > IMPORT_LIMITS.unpacked) throw importLimit('Word archive actual expansion exceeds its budget');
  }
}

function loadMammoth() {
  if (typeof mammoth === 'undefined') importScripts('mammoth.browser.min.js');
  return mammoth;
}

async function docxToHtml(buffer) {
  const bytes = new Uint8Array(buffer);
  const entries = preflightDocx(bytes);
  await verifyDocxExpansion(bytes, entries);
  const lib = loadMammoth();
  const result = await lib.convertToHtml({ arrayBuffer: buffer }, {
    // Linked files outside the document are never opened.
    externalFileAccess: false,
    convertImage: lib.images.imgElement(() => ({ src: '' })),
  });
  const html = boundedOutput(result.value);
  let tags = 0;
  for (let i = 0; i < html.length; i++) if (html.charCodeAt(i) === 60 && ++tags > IMPORT_LIMITS.nodes) throw importLimit('Word document has too many formatting nodes');
  return html;
}

// ---- PDF text -----------------------------------------------------------------------

function loadPdfJs() {
  if (typeof pdfjsLib === 'undefined') {
    // The library's worker code runs in this worker: with `window` defined it does not
    // take over this worker's messages, and the library finds it instead of nesting one.
    self.window = self;
    importScripts('pdf.min.js', 'pdf.worker.min.js');
  }
  return pdfjsLib;
}

// The most common gap between consecutive rows, rounded to even units.
function pdfLineBaseline(pages) {
  const freq = new Map();
  for (const rows of pages) {
    for (let i = 1; i < rows.length; i++) {
      const d = rows[i - 1].y - rows[i].y;
      if (d <= 0 || d > 120) continue;
      const r = Math.round(d / 2) * 2;
      freq.set(r, (freq.get(r) || 0) + 1);
    }
  }
  let best = 14;
  let bestN = 0;
  for (const [v, n] of freq) if (n > bestN || (n === bestN && v < best)) { best = v; bestN = n; }
  return best;
}

function pdfParagraphs(pages) {
  const threshold = 1.5 * pdfLineBaseline(pages);
  const out = [];
  for (const rows of pages) {
    let para = '';
    for (let i = 0; i < rows.length; i++) {
      const text = rows[i].text.trim();
      if (i > 0 && rows[i - 1].y - rows[i].y > threshold) {
        out.push(para);
        para = '';
      }
      if (!text || /^\d{1,4}$/.test(text)) continue;
      para += (para ? ' ' : '') + text;
    }
    out.push(para);
  }
  return out.map((p) => p.trim()).filter(Boolean).join('\n\n');
}

// Rows of one page, from the top down, each the page's items at one height.
function pdfRows(items, counts) {
  const rows = new Map();
  for (const item of items) {
    const str = typeof item.str === 'string' ? item.str : '';
    counts.chars += str.length;
    if (counts.chars > IMPORT_LIMITS.chars) throw importLimit('PDF has too much text');
    const y = item.transform && item.transform[5];
    if (!Number.isFinite(y)) continue;
    const key = Math.round(y);
    rows.set(key, (rows.get(key) || '') + str);
  }
  return [...rows.entries()].sort((a, b) => b[0] - a[0]).map(([y, text]) => ({ y, text }));
}

// PDF streams the text reader inflates (content, object and font streams; images are never
// decoded for text) are measured before the library sees them, by inflating them without
// keeping the output, against one budget for the whole document: a small file whose streams
// expand to gigabytes, alone or together, would otherwise fill the page's memory before any
// text limit is reached.
function indexOfBytes(bytes, pattern, from) {
  const first = pattern[0];
  for (let i = bytes.indexOf(first, from); i !== -1 && i + pattern.length <= bytes.length; i = bytes.indexOf(first, i + 1)) {
    let k = 1;
    while (k < pattern.length && bytes[i + k] === pattern[k]) k++;
    if (k === pattern.length) return i;
  }
  return -1;
}

const ascii = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const STREAM = ascii('stream');
const ENDSTREAM = ascii('endstream');
const OBJ = ascii('obj');
const DICT_WINDOW = 65536;

function lastIndexOfBytes(bytes, pattern, before, floor) {
  for (let i = before - pattern.length; i >= floor; i--) {
    let k = 0;
    while (k < pattern.length && bytes[i + k] === pattern[k]) k++;
    if (k === pattern.length) return i;
  }
  return -1;
}

/** The Flate-encoded non-image streams of a PDF, as byte ranges of their data. */
function pdfFlateStreams(bytes) {
  const out = [];
  const latin1 = new TextDecoder('latin1');
  let from = 0;
  for (;;) {
    const at = indexOfBytes(bytes, STREAM, from);
    if (at < 0) break;
    from = at + STREAM.length;
    const isEnd = at >= 3 && bytes[at - 3] === 0x65 && bytes[at - 2] === 0x6e && bytes[at - 1] === 0x64;
    const eol = bytes[from];
    if (isEnd || (eol !== 0x0a && eol !== 0x0d)) continue;
    const floor = Math.max(0, at - DICT_WINDOW);
    const objAt = lastIndexOfBytes(bytes, OBJ, at, floor);
    const dict = latin1.decode(bytes.subarray(objAt < 0 ? floor : objAt, at));
    const start = from + (eol === 0x0d && bytes[from + 1] === 0x0a ? 2 : 1);
    const endAt = indexOfBytes(bytes, ENDSTREAM, start);
    const end = endAt < 0 ? bytes.length : endAt;
    from = end;
    if (!/\/FlateDecode\b/.test(dict) || /\/Subtype\s*\/Image\b/.test(dict)) continue;
    out.push({ start, end });
  }
  return out;
}

/** How many bytes a zlib stream inflates to, counted up to just past cap and never kept. */
async function inflatedSize(data, cap) {
  if (typeof DecompressionStream !== 'function') return 0;
  const reader = new Blob([data]).stream().pipeThrough(new DecompressionStream('deflate')).getReader();
  let n = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      n += value.byteLength;
      if (n > cap) {
        reader.cancel().catch(() => {});
        break;
      }
    }
  } catch {
    // A damaged or oddly ended stream: the library reads what it can of it.
  }
  return n;
}

async function preflightPdf(bytes) {
  let total = 0;
  for (const { start, end } of pdfFlateStreams(bytes)) {
    total += await inflatedSize(bytes.subarray(start, end), IMPORT_LIMITS.pdfContent - total);
    if (total > IMPORT_LIMITS.pdfContent) throw importLimit('PDF content expands beyond 32 MB');
  }
}

async function pdfToTextBounded(buffer, lib = loadPdfJs()) {
  const task = lib.getDocument({
    data: new Uint8Array(buffer),
    // Font programs are never compiled into functions.
    isEvalSupported: false,
    disableFontFace: true,
    useSystemFonts: false,
    disableAutoFetch: true,
    disableStream: true,
  });
  try {
    const doc = await task.promise;
    if (!Number.isInteger(doc.numPages) || doc.numPages > IMPORT_LIMITS.pages) throw importLimit('PDF has more than 250 pages');
    const counts = { items: 0, chars: 0 };
    const pages = [];
    for (let p = 1; p <= doc.numPages; p++) {
      const page = await doc.getPage(p);
      const content = await page.getTextContent();
      counts.items += content.items.length;
      if (counts.items > IMPORT_LIMITS.items) throw importLimit('PDF has too many text items');
      pages.push(pdfRows(content.items, counts));
      page.cleanup();
    }
    return boundedOutput(pdfParagraphs(pages));
  } finally {
    task.destroy();
  }
}

// ---- messages -------------------------------------------------------------------------

async function handleRequest(req) {
  const buffer = req && req.buffer;
  if (!(buffer instanceof ArrayBuffer) || buffer.byteLength > IMPORT_LIMITS.raw) throw importLimit('file exceeds 25 MB');
  if (req.type === 'docx') return docxToHtml(buffer);
  if (req.type === 'pdf') {
    await preflightPdf(new Uint8Array(buffer));
    return pdfToTextBounded(buffer);
  }
  throw new Error('Unsupported document type');
}

self.onmessage = async (ev) => {
  try {
    self.postMessage({ value: await handleRequest(ev.data) });
  } catch (err) {
    const message = err && err.message ? String(err.message) : String(err || '');
    self.postMessage({ error: message.slice(0, 500) });
  }
};
