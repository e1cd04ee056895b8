import { cleanFolder, FOLDER_LIMITS } from '../../app/js/library/folder-path.js';

// Checks of request fields: each answers null when the value is acceptable, else the words
// that tell the caller what is wrong.
export const LIMITS = {
  email: 254,
  password: 1024,
  name: 200,
  label: 100,
  installationId: 64,
  scriptName: 1000,
  scriptBodyBytes: 8 * 1024 * 1024,
};

const EMAIL = /^[^\s@]+@[^\s@]+$/;
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
// Script ids as the program makes them ("c" and 24 hexadecimal digits) and as older clients did.
export const SCRIPT_ID = /^[A-Za-z0-9_-]{8,64}$/;

export const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The address as shown and stored: white space at both ends removed, Unicode in composed form.
export const displayEmail = (v) => String(v ?? '').trim().normalize('NFC');

// The one spelling every lookup and every store uses. The domain is case-insensitive by the
// mail rules; the local part is folded too, as the mail providers people use treat it, so
// "Ada@…" and "ada@…" are one account and can never be two.
export function emailKey(v) {
  return displayEmail(v).toLowerCase();
}

export function checkEmail(v) {
  if (typeof v !== 'string') return 'Enter a valid email address.';
  if (CONTROL.test(v.trim()) || !v.isWellFormed()) return 'An email address cannot hold control characters or broken Unicode text.';
  if (!EMAIL.test(displayEmail(v))) return 'Enter a valid email address.';
  if (displayEmail(v).length > LIMITS.email) return `Email addresses can be at most ${LIMITS.email} characters.`;
  return null;
}

export function checkText(v, what, max, { optional = false } = {}) {
  if (v === undefined && optional) return null;
  if (typeof v !== 'string') return `${what} must be text.`;
  if (v.length > max) return `${what} can be at most ${max} characters.`;
  return null;
}

export function checkScript(b) {
  if (!isObject(b) || typeof b.id !== 'string' || !b.id || typeof b.name !== 'string' || typeof b.body !== 'string') {
    return 'The script is missing its id, name or body.';
  }
  if (!SCRIPT_ID.test(b.id)) return 'A script id is 8 to 64 characters of A-Z, a-z, 0-9, "_" and "-".';
  const problem =
    checkText(b.name, 'The script name', LIMITS.scriptName) ||
    checkFolder(b.folder);
  if (problem) return problem;
  if (b.words !== undefined && b.words !== null && !(Number.isFinite(b.words) && b.words >= 0)) {
    return 'The word count must be a number of at least 0.';
  }
  if (b.pinned !== undefined && b.pinned !== null && typeof b.pinned !== 'boolean') return 'The pin must be true or false.';
  if ('base_revision' in b && !Number.isSafeInteger(b.base_revision)) return 'base_revision must be a whole number.';
  if ('base_updated_at' in b && !Number.isFinite(b.base_updated_at)) return 'base_updated_at must be a number.';
  return null;
}

// Folders follow the library's own path rule; a folder that rule would change is refused with
// the words the library uses for the same mistake, so what is stored is what the user sees.
export function checkFolder(v) {
  if (v === undefined || v === null || v === '') return null;
  if (typeof v !== 'string') return 'The folder must be text.';
  if (cleanFolder(v) === v) return null;
  if (CONTROL.test(v)) return 'A folder name cannot hold control characters.';
  const segments = v.split('/');
  if (segments.some((s) => s === '.' || s === '..')) return 'A folder cannot be named “.” or “..”.';
  if (segments.some((s) => s.trim().length > FOLDER_LIMITS.segment)) return `Folder names can be up to ${FOLDER_LIMITS.segment} characters.`;
  if (segments.length > FOLDER_LIMITS.depth) return `Folders can be nested at most ${FOLDER_LIMITS.depth} levels deep.`;
  if (v.length > FOLDER_LIMITS.length) return `That folder path is too long (${FOLDER_LIMITS.length} characters at most).`;
  return 'A folder path has no empty names and no spaces around a “/”.';
}
