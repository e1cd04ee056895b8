// A ZIP writer for exports: stored entries (no compression), UTF-8 names, one
// modification time for every entry. The file data is not copied: the archive is
// the list of header parts and the callers' byte arrays, joined by the Blob.

export const ZIP_MAX_DATA = 1024 * 1024 * 1024;
const ZIP_MAX_ENTRIES = 0xFFFF;
export const MSG_ZIP_TOO_MANY = 'That selection has too many scripts for one .zip. Export fewer scripts at a time.';
export const MSG_ZIP_TOO_LARGE = 'That selection is too large for one .zip. Export fewer scripts at a time.';

let table = null;
function crcTable() {
  if (table) return table;
  table = new Uint32Array(256);
  for (let i = 0; i < 256; i++) {
    let c = i;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    table[i] = c >>> 0;
  }
  return table;
}

export function crc32(bytes) {
  const t = crcTable();
  let c = 0xFFFFFFFF;
  for (let i = 0; i < bytes.length; i++) c = t[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}

export function dosTime(date) {
  return date.getHours() * 2048 + date.getMinutes() * 32 + Math.floor(date.getSeconds() / 2);
}

export function dosDate(date) {
  return Math.max(0, date.getFullYear() - 1980) * 512 + (date.getMonth() + 1) * 32 + date.getDate();
}

// The archive as an ordered list of byte arrays. Throws with words when the files
// cannot fit the format's 16-bit entry count or 32-bit sizes.
export function zipParts(files, date = new Date()) {
  if (files.length > ZIP_MAX_ENTRIES) throw new Error(MSG_ZIP_TOO_MANY);
  let total = 0;
  for (const f of files) total += f.data.length;
  if (total > ZIP_MAX_DATA) throw new Error(MSG_ZIP_TOO_LARGE);
  const enc = new TextEncoder();
  const time = dosTime(date);
  const day = dosDate(date);
  const parts = [];
  const central = [];
  let offset = 0;
  for (const f of files) {
    const name = enc.encode(f.name);
    const crc = crc32(f.data);
    const local = new Uint8Array(30 + name.length);
    const lv = new DataView(local.buffer);
    lv.setUint32(0, 0x04034b50, true);
    lv.setUint16(4, 20, true);
    lv.setUint16(6, 0x0800, true);
    lv.setUint16(8, 0, true);
    lv.setUint16(10, time, true);
    lv.setUint16(12, day, true);
    lv.setUint32(14, crc, true);
    lv.setUint32(18, f.data.length, true);
    lv.setUint32(22, f.data.length, true);
    lv.setUint16(26, name.length, true);
    lv.setUint16(28, 0, true);
    local.set(name, 30);
    parts.push(local, f.data);

    const head = new Uint8Array(46 + name.length);
    const cv = new DataView(head.buffer);
    cv.setUint32(0, 0x02014b50, true);
    cv.setUint16(4, 20, true);
    cv.setUint16(6, 20, true);
    cv.setUint16(8, 0x0800, true);
    cv.setUint16(10, 0, true);
    cv.setUint16(12, time, true);
    cv.setUint16(14, day, true);
    cv.setUint32(16, crc, true);
    cv.setUint32(20, f.data.length, true);
    cv.setUint32(24, f.data.length, true);
    cv.setUint16(28, name.length, true);
    cv.setUint32(42, offset, true);
    head.set(name, 46);
    central.push(head);
    offset += local.length + f.data.length;
  }
  // Local headers and names add to the data; the directory's offset must stay 32-bit.
  if (offset > 0xFFFFFFFF) throw new Error(MSG_ZIP_TOO_LARGE);
  let dirSize = 0;
  for (const h of central) dirSize += h.length;
  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, files.length, true);
  ev.setUint16(10, files.length, true);
  ev.setUint32(12, dirSize, true);
  ev.setUint32(16, offset, true);
  return [...parts, ...central, end];
}

export function zipStore(files, date = new Date()) {
  return new Blob(zipParts(files, date), { type: 'application/zip' });
}
