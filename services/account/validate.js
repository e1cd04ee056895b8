// Checks of request fields: each answers null when the value is acceptable, else the words
// that tell the caller what is wrong.
export const LIMITS = {
  email: 254,
  password: 1024,
  name: 200,
  label: 100,
  installationId: 64,
  scriptId: 200,
  scriptName: 1000,
  folder: 1000,
  scriptBodyBytes: 8 * 1024 * 1024,
};

const EMAIL = /^[^\s@]+@[^\s@]+$/;

export const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export function checkEmail(v) {
  if (typeof v !== 'string' || !EMAIL.test(v.trim())) return 'Enter a valid email address.';
  if (v.length > LIMITS.email) return `Email addresses can be at most ${LIMITS.email} characters.`;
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
  const problem =
    checkText(b.id, 'The script id', LIMITS.scriptId) ||
    checkText(b.name, 'The script name', LIMITS.scriptName) ||
    checkText(b.folder, 'The folder', LIMITS.folder, { optional: true });
  if (problem) return problem;
  if (b.words !== undefined && b.words !== null && !(Number.isFinite(b.words) && b.words >= 0)) {
    return 'The word count must be a number of at least 0.';
  }
  if (b.pinned !== undefined && b.pinned !== null && typeof b.pinned !== 'boolean') return 'The pin must be true or false.';
  if ('base_revision' in b && !Number.isSafeInteger(b.base_revision)) return 'base_revision must be a whole number.';
  if ('base_updated_at' in b && !Number.isFinite(b.base_updated_at)) return 'base_updated_at must be a number.';
  return null;
}
