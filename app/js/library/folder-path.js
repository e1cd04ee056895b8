// Folder paths carried by scripts: "/"-separated segments, "" for no folder. The
// same limits the account service applies to the folders it accepts.

export const FOLDER_LIMITS = Object.freeze({ depth: 5, segment: 60, length: 200 });

const CONTROL = /[\u0000-\u001f\u007f]/g;

export function cleanFolder(value) {
  if (typeof value !== 'string') return '';
  const segments = value
    .slice(0, 1000)
    .replace(CONTROL, '')
    .split('/')
    .map((s) => s.trim().slice(0, FOLDER_LIMITS.segment).trim())
    .filter((s) => s && s !== '.' && s !== '..')
    .slice(0, FOLDER_LIMITS.depth);
  while (segments.length && segments.join('/').length > FOLDER_LIMITS.length) segments.pop();
  return segments.join('/');
}
