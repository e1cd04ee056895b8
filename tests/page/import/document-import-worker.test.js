// The import worker's own checks, run in a sandbox standing in for a worker global.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import vm from 'node:vm';
import { zipArchive, docxEntries, docxFile } from './document-fixtures.js';

const SOURCE = fs.readFileSync(new URL('../../../app/document-import-worker.js', import.meta.url), 'utf8');
const limit = (what) => `Import limit: ${what}. Split the document or copy its text into a new script.`;

function loadWorker(libs = {}) {
  const posted = [];
  const scripts = [];
  const self = { postMessage: (m) => posted.push(m) };
  const sandbox = {
    self, TextEncoder, TextDecoder, DecompressionStream, Blob, ArrayBuffer, Uint8Array, DataView, Map, Set, Math, Number, Error, Promise,
    importScripts: (...names) => {
      scripts.push(...names);
      for (const n of names) if (libs[n]) Object.assign(sandbox, libs[n](sandbox));
    },
  };
  vm.createContext(sandbox);
  vm.runInContext(SOURCE, sandbox);
  const ask = async (msg) => {
    await self.onmessage({ data: msg });
    return JSON.parse(JSON.stringify(posted.at(-1)));
  };
  return { sandbox, ask, scripts, self };
}

const bufferOf = (u8) => u8.buffer.slice(u8.byteOffset, u8.byteOffset + u8.byteLength);

test('Word archives are checked from their directory before the converter loads', async () => {
  const good = docxEntries(['Hello']);
  const big = Array.from({ length: 501 }, (_, i) => ({ name: `f${i}.xml`, data: 'x', method: 0 }));
  const cases = [
    ['too small', new Uint8Array(10), 'invalid or oversized Word archive'],
    ['no directory', new Uint8Array(100), 'Word archive directory is missing'],
    ['501 entries', zipArchive([...good, ...big]), 'unsupported or excessive Word archive entries'],
    ['ZIP64 count', zipArchive(good, { zip64: true }), 'unsupported or excessive Word archive entries'],
    ['no word/document.xml', zipArchive(good.slice(0, 2)), 'not a supported Word document'],
    ['duplicate name', zipArchive([...good, good[2]]), 'duplicate Word archive entry'],
    ['entry declared over 8 MiB', zipArchive([...good, { name: 'big.bin', data: 'x', declared: 9 * 1024 * 1024 }]), 'unsupported or oversized Word archive entry'],
    ['total declared over 16 MiB', zipArchive([...good, ...[1, 2, 3].map((i) => ({ name: `b${i}`, data: 'x', declared: 6 * 1024 * 1024 }))]), 'Word archive expands beyond 16 MB'],
  ];
  const { sandbox } = loadWorker();
  for (const [label, bytes, what] of cases) {
    assert.throws(() => sandbox.preflightDocx(bytes), { message: limit(what) }, label);
  }
  const broken = zipArchive(good);
  broken[8] = 0; // the first local header's method no longer matches its directory entry
  assert.throws(() => sandbox.preflightDocx(broken), { message: limit('inconsistent Word archive entry') });
  const resized = zipArchive(good);
  resized[22] ^= 1; // the first local header claims another unpacked size than its directory entry
  assert.throws(() => sandbox.preflightDocx(resized), { message: limit('inconsistent Word archive entry sizes') });
  const w = loadWorker();
  const reply = await w.ask({ type: 'docx', buffer: bufferOf(zipArchive(good.slice(0, 2))) });
  assert.deepEqual(reply, { error: limit('not a supported Word document') });
  assert.deepEqual(w.scripts, [], 'the converter never loaded');
});

test('the actual expansion is measured, not trusted', async () => {
  const { sandbox } = loadWorker();
  const bomb = zipArchive([...docxEntries(['x']), { name: 'word/media/a.bin', data: new Uint8Array(9 * 1024 * 1024), declared: 1024 * 1024 }]);
  const entries = sandbox.preflightDocx(bomb);
  await assert.rejects(sandbox.verifyDocxExpansion(bomb, entries), { message: limit('Word entry actual expansion exceeds its declared size') });
  const short = zipArchive([...docxEntries(['x']), { name: 'a.bin', data: 'abc', declared: 10 }]);
  await assert.rejects(sandbox.verifyDocxExpansion(short, sandbox.preflightDocx(short)), { message: limit('Word entry actual size does not match its directory') });
  const stored = zipArchive([...docxEntries(['x']), { name: 'a.bin', data: 'abc', method: 0, declared: 5 }]);
  await assert.rejects(sandbox.verifyDocxExpansion(stored, sandbox.preflightDocx(stored)), { message: limit('stored Word entry size does not match its directory') });
  const fine = docxFile(['Hello']);
  await sandbox.verifyDocxExpansion(fine, sandbox.preflightDocx(fine));
});

test('the converters run without evaluating fonts or opening outside files', async () => {
  const seen = {};
  const libs = {
    'mammoth.browser.min.js': () => ({
      mammoth: {
        images: { imgElement: (fn) => ({ image: fn }) },
        convertToHtml: async (input, options) => { seen.mammoth = options; return { value: '<p>Hello</p>' }; },
      },
    }),
    'pdf.min.js': (sb) => {
      seen.windowBeforeWorker = sb.self.window === sb.self;
      return {
        pdfjsLib: {
          getDocument: (params) => {
            seen.pdf = params;
            const page = (lines) => ({
              getTextContent: async () => ({ items: lines.map(([y, str]) => ({ str, transform: [1, 0, 0, 1, 72, y] })) }),
              cleanup() {},
            });
            const pages = [page([[700, 'First line'], [688, 'goes on.'], [664, 'New para.'], [40, '7']]), page([[700, 'Page two.']])];
            return { promise: Promise.resolve({ numPages: 2, getPage: async (n) => pages[n - 1] }), destroy() { seen.destroyed = true; } };
          },
        },
      };
    },
  };
  const w = loadWorker(libs);
  assert.deepEqual(await w.ask({ type: 'docx', buffer: bufferOf(docxFile(['Hello'])) }), { value: '<p>Hello</p>' });
  assert.equal(seen.mammoth.externalFileAccess, false);
  assert.deepEqual({ ...seen.mammoth.convertImage.image() }, { src: '' });
  assert.deepEqual(await w.ask({ type: 'pdf', buffer: new ArrayBuffer(8) }), { value: 'First line goes on.\n\nNew para.\n\nPage two.' });
  assert.equal(seen.pdf.isEvalSupported, false);
  assert.equal(seen.windowBeforeWorker, true, 'the library’s worker code must not take over this worker');
  assert.equal(seen.destroyed, true);
  assert.deepEqual(w.scripts, ['mammoth.browser.min.js', 'pdf.min.js', 'pdf.worker.min.js']);
  assert.deepEqual(await w.ask({ type: 'odt', buffer: new ArrayBuffer(8) }), { error: 'Unsupported document type' });
  assert.deepEqual(await w.ask({ type: 'pdf', buffer: 'nope' }), { error: limit('file exceeds 25 MB') });
});

test('PDF rows become paragraphs by their spacing', () => {
  const { sandbox } = loadWorker();
  const rows = (list) => list.map(([y, text]) => ({ y, text }));
  const cases = [
    ['12 apart within, 24 between', [rows([[700, 'a'], [688, 'b'], [664, 'c'], [652, 'd']])], 'a b\n\nc d'],
    ['a page number line dropped', [rows([[700, 'a'], [688, 'b'], [40, '12']])], 'a b'],
    ['every page starts a paragraph', [rows([[700, 'a']]), rows([[700, 'b']])], 'a\n\nb'],
    ['no rows', [[]], ''],
  ];
  for (const [label, pages, text] of cases) assert.equal(sandbox.pdfParagraphs(pages), text, label);
  assert.equal(sandbox.pdfLineBaseline([rows([[700, 'a']])]), 14);
  assert.equal(sandbox.pdfLineBaseline([rows([[700, 'a'], [690, 'b'], [680, 'c'], [668, 'd'], [656, 'e']])]), 10, 'a tie goes to the smaller');
});

// A PDF of one page per entry of `pages`, each page's content stream Flate-encoded:
// that many bytes of blanks around a line.
async function flatePdf(pages, { image = false } = {}) {
  const zlib = await import('node:zlib');
  const sizes = [pages].flat();
  const parts = [`%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [${sizes.map((_, i) => `${3 + 2 * i} 0 R`).join(' ')}] /Count ${sizes.length} >>\nendobj\n`];
  sizes.forEach((inflated, i) => {
    const ops = Buffer.alloc(inflated, 0x20);
    Buffer.from('BT /F1 12 Tf 72 700 Td (Hello) Tj ET').copy(ops, 0);
    const packed = zlib.deflateSync(ops, { level: 9 });
    const dict = image
      ? `<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /Length ${packed.length} /Filter /FlateDecode >>`
      : `<< /Length ${packed.length} /Filter /FlateDecode >>`;
    parts.push(`${3 + 2 * i} 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${4 + 2 * i} 0 R >>\nendobj\n${4 + 2 * i} 0 obj\n${dict}\nstream\n`, packed, '\nendstream\nendobj\n');
  });
  parts.push('trailer\n<< /Root 1 0 R >>\n%%EOF\n');
  return { bytes: new Uint8Array(Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p, 'latin1') : p)))) };
}

test('a PDF whose streams together inflate past the document budget is refused before the reader inflates them', async () => {
  let opened = 0;
  const w = loadWorker({
    'pdf.min.js': () => ({ pdfjsLib: { getDocument: () => { opened++; return { promise: Promise.reject(new Error('not reached')), destroy() {} }; } } }),
  });
  const MiB = 1024 * 1024;
  const bombs = [
    ['one stream past it', await flatePdf(96 * MiB)],
    ['five streams of 12 MB, each small, together past it', await flatePdf([12, 12, 12, 12, 12].map((n) => n * MiB))],
  ];
  for (const [label, bomb] of bombs) {
    assert.ok(bomb.bytes.length < 400 * 1024, `${label}: the file is small (${bomb.bytes.length} bytes)`);
    assert.deepEqual(await w.ask({ type: 'pdf', buffer: bufferOf(bomb.bytes) }), { error: limit('PDF content expands beyond 32 MB') }, label);
  }
  assert.equal(opened, 0, 'the reader never opened them');
  // Ordinary compressed pages, and a large image stream (never decoded for text), pass on.
  const rows = [['compressed pages', await flatePdf([20000, 20000, 20000])], ['a big image', await flatePdf(64 * MiB, { image: true })]];
  for (const [label, pdf] of rows) {
    const r = await w.ask({ type: 'pdf', buffer: bufferOf(pdf.bytes) });
    assert.deepEqual(r, { error: 'not reached' }, label);
  }
  assert.equal(opened, 2);
});
