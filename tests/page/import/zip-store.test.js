import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { crc32, zipParts, zipStore, dosTime, dosDate, MSG_ZIP_TOO_MANY } from '../../../app/js/import/zip-store.js';
import { zipEntryNames, scriptFileName, safeFileSegment } from '../../../app/js/import/export-names.js';

const enc = new TextEncoder();
const joined = (parts) => Buffer.concat(parts.map((p) => Buffer.from(p.buffer, p.byteOffset, p.byteLength)));

const READ_BACK = `import base64, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
print(json.dumps([[i.filename, base64.b64encode(z.read(i)).decode()] for i in z.infolist()]))`;

function writeZip(files, date) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-zip-'));
  const file = path.join(dir, 'out.zip');
  fs.writeFileSync(file, joined(zipParts(files, date)));
  return { dir, file };
}

test('CRC-32 matches the standard check values', () => {
  for (const [input, crc] of [['', 0], ['a', 0xE8B7BE43], ['123456789', 0xCBF43926], ['The quick brown fox jumps over the lazy dog', 0x414FA339]]) {
    assert.equal(crc32(enc.encode(input)), crc, input);
  }
});

test('the archive passes unzip -t and reads back the same files, names in UTF-8', () => {
  const files = [
    { name: 'Talks/Opening.txt', data: enc.encode('Good evening, everyone.') },
    { name: 'Café notes.txt', data: enc.encode('naïve — “quoted”') },
    { name: 'empty.txt', data: new Uint8Array(0) },
  ];
  const { dir, file } = writeZip(files, new Date(2026, 2, 2, 13, 45, 37));
  const tested = execFileSync('unzip', ['-t', file], { encoding: 'utf8' });
  assert.match(tested, /No errors detected/);
  // Debian's unzip shows flagged UTF-8 names as code page 437, so the names and data are
  // read back with another independent reader.
  const back = JSON.parse(execFileSync('python3', ['-c', READ_BACK, file], { encoding: 'utf8' }));
  assert.deepEqual(back, files.map((f) => [f.name, Buffer.from(f.data).toString('base64')]));
  fs.rmSync(dir, { recursive: true });
});

test('one time and date stand in every header', () => {
  const when = new Date(2026, 2, 2, 13, 45, 37);
  assert.equal(dosTime(when), 0x6DB2);
  assert.equal(dosDate(when), 0x5C62);
  assert.equal(dosDate(new Date(1975, 0, 1)), 0 * 512 + 32 + 1);
  const buf = joined(zipParts([{ name: 'a.txt', data: enc.encode('x') }, { name: 'b.txt', data: enc.encode('yy') }], when));
  const locals = [0, 30 + 5 + 1];
  for (const at of locals) {
    assert.equal(buf.readUInt32LE(at), 0x04034b50);
    assert.equal(buf.readUInt16LE(at + 6), 0x0800);
    assert.equal(buf.readUInt16LE(at + 10), 0x6DB2);
    assert.equal(buf.readUInt16LE(at + 12), 0x5C62);
  }
  const end = buf.length - 22;
  assert.equal(buf.readUInt32LE(end), 0x06054b50);
  assert.equal(buf.readUInt16LE(end + 8), 2);
  assert.equal(buf.readUInt16LE(end + 10), 2);
  const dir = buf.readUInt32LE(end + 16);
  assert.equal(buf.readUInt32LE(end + 12), end - dir);
  assert.equal(buf.readUInt16LE(dir + 12), 0x6DB2);
  assert.equal(buf.readUInt16LE(dir + 14), 0x5C62);
  assert.equal(buf.readUInt32LE(dir + 46 + 5 + 42), 36, 'second entry points at its local header');
});

test('more entries than the 16-bit count holds is refused with words, never a corrupt archive', () => {
  const one = new Uint8Array(0);
  const many = Array.from({ length: 65536 }, (_, i) => ({ name: `${i}.txt`, data: one }));
  assert.throws(() => zipParts(many), { message: MSG_ZIP_TOO_MANY });
  const { dir, file } = writeZip(many.slice(0, 65535));
  assert.match(execFileSync('unzip', ['-t', '-qq', file], { encoding: 'utf8', maxBuffer: 1 << 26 }) || 'ok', /ok|No errors/);
  fs.rmSync(dir, { recursive: true });
});

test('the downloadable object is a ZIP of the parts, data not copied', async () => {
  const blob = zipStore([{ name: 'a.txt', data: enc.encode('hello') }]);
  assert.equal(blob.type, 'application/zip');
  assert.equal(blob.size, 30 + 5 + 5 + 46 + 5 + 22);
});

test('export names: safe, in folders, unique without regard to case', () => {
  assert.equal(scriptFileName(' a/b\\c:d*e?f"g<h>i|j\u0001 '), 'abcdefghij.txt');
  assert.equal(scriptFileName('///'), 'script.txt');
  assert.equal(safeFileSegment(' ..hidden.. '), 'hidden');
  assert.equal(safeFileSegment('x'.repeat(150)).length, 100);
  assert.deepEqual(zipEntryNames([
    { name: 'Intro', folder: '' },
    { name: 'intro', folder: '' },
    { name: 'INTRO', folder: '' },
    { name: 'Q3: plan', folder: 'Work/Board: 2026' },
    { name: 'Q3: plan', folder: 'Work/Board: 2026' },
    { name: '...', folder: '' },
  ]), ['Intro.txt', 'intro (2).txt', 'INTRO (3).txt', 'Work/Board 2026/Q3 plan.txt', 'Work/Board 2026/Q3 plan (2).txt', 'script.txt']);
});

test('seeded fuzz: any names and contents give an archive unzip accepts', () => {
  let seed = 7;
  const rand = (n) => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return seed % n;
  };
  const chars = 'abcXYZ é漢🙂/ :.()-_';
  for (let round = 0; round < 20; round++) {
    const items = Array.from({ length: rand(12) + 1 }, () => ({
      name: Array.from({ length: rand(20) }, () => chars[rand(chars.length)]).join(''),
      folder: rand(2) ? 'A/b' : '',
    }));
    const names = zipEntryNames(items);
    const files = names.map((name) => ({ name, data: enc.encode('x'.repeat(rand(5000))) }));
    const { dir, file } = writeZip(files);
    execFileSync('unzip', ['-tqq', file]);
    fs.rmSync(dir, { recursive: true });
  }
});
