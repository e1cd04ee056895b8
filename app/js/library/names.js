export const MAX_SCRIPT_NAME = 100;
const UNTITLED_SCRIPT = 'Untitled script';

// Any value becomes a usable script name: text, trimmed, at most 100 characters.
export function cleanScriptName(value) {
  if (value == null || value === '') return UNTITLED_SCRIPT;
  let text;
  try {
    text = String(value);
  } catch {
    return UNTITLED_SCRIPT;
  }
  // Cut by code points so a surrogate pair is never split in two.
  const cut = Array.from(text.trim()).slice(0, MAX_SCRIPT_NAME).join('');
  return cut || UNTITLED_SCRIPT;
}
