// What one account may keep on this machine's service: every change rewrites the whole account
// file, so a few huge libraries would make every write of everyone slow.
export const DEFAULT_QUOTA = Object.freeze({ scripts: 2000, bytes: 64 * 1024 * 1024 });

function size(bytes) {
  if (bytes >= 1024 * 1024) return `${Math.round(bytes / (1024 * 1024))} MB`;
  if (bytes >= 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${bytes} bytes`;
}

// Null when the row `b` fits beside the account's other live scripts (`rows`), else the words to show.
export function checkQuota(rows, b, quota) {
  let count = 0;
  let bytes = 0;
  for (const r of rows) {
    if (r.deleted || r.id === b.id) continue;
    count++;
    bytes += Buffer.byteLength(r.body);
  }
  if (count + 1 > quota.scripts) {
    return `This account keeps at most ${quota.scripts} scripts here. Delete scripts you no longer need, then try again.`;
  }
  if (bytes + Buffer.byteLength(b.body) > quota.bytes) {
    return `This account's scripts may take up at most ${size(quota.bytes)} here. Delete or shorten scripts, then try again.`;
  }
  return null;
}
