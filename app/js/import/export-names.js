// File names for exported scripts: one script's file, and the entries of a ZIP laid
// out in the scripts' folders.

// eslint-disable-next-line no-control-regex
const UNSAFE = /[\\/:*?"<>|\u0000-\u001F]/g;
// eslint-disable-next-line no-control-regex
const UNSAFE_SEGMENT = /[\\/:*?"<>|\u0000-\u001F\u007F]/g;

export function scriptFileName(name) {
  const safe = String(name ?? '').replace(UNSAFE, '').trim();
  return `${safe || 'script'}.txt`;
}

export function safeFileSegment(text) {
  const safe = String(text ?? '').replace(UNSAFE_SEGMENT, '').replace(/^[\s.]+|[\s.]+$/g, '').slice(0, 100);
  return safe || 'script';
}

// [{name, folder}] → entry names, in order, unique without regard to case.
export function zipEntryNames(items) {
  const used = new Set();
  return items.map((item) => {
    const dir = String(item.folder || '').split('/').filter((s) => s !== '').map(safeFileSegment).join('/');
    const base = (dir ? `${dir}/` : '') + safeFileSegment(item.name);
    let name = `${base}.txt`;
    for (let k = 2; used.has(name.toLowerCase()); k++) name = `${base} (${k}).txt`;
    used.add(name.toLowerCase());
    return name;
  });
}
