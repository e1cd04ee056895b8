// Reading colour schemes and the resolution of the colours actually shown.
// No DOM here: the user's saved schemes are handed in.

export const SCHEMES_KEY = 'kv_schemes';

export const SCHEMES = Object.freeze([
  { id: 'studio', label: 'Studio (cream / amber)', bg: '#0a0a0c', ink: '#f5f2e8', dim: '#5a5648', cur: '#e59c16' },
  { id: 'pure', label: 'Pure (white / blue)', bg: '#000000', ink: '#ffffff', dim: '#5e5e5e', cur: '#4da3ff' },
  { id: 'broadcast', label: 'Broadcast (yellow)', bg: '#000000', ink: '#ffd23f', dim: '#6b5a1e', cur: '#4da3ff' },
  { id: 'paper', label: 'Paper (dark on light)', bg: '#f5f2e8', ink: '#16161a', dim: '#b5b0a0', cur: '#c2410c' },
  { id: 'revision', label: 'Revision page (navy / blue)', bg: '#DCE7F2', ink: '#17223A', dim: '#9AA8BC', cur: '#2F5BD3' },
].map(Object.freeze));

export const USER_PREFIX = 'user:';
export const CUSTOM_SCHEME = 'custom';

const COLOR_KEYS = ['ink', 'cur', 'bg', 'dim', 'line'];

// The saved entry a "user:" reference names: by its id, or, in a list saved before
// entries had ids, by its zero-based position.
function userEntry(id, userSchemes) {
  if (typeof id !== 'string' || !id.startsWith(USER_PREFIX) || !Array.isArray(userSchemes)) return undefined;
  const rest = id.slice(USER_PREFIX.length);
  const byId = userSchemes.find((e) => e && typeof e === 'object' && e.id === rest);
  if (byId) return byId;
  if (!/^\d+$/.test(rest)) return null;
  const entry = userSchemes[Number(rest)];
  return entry && typeof entry === 'object' && !entry.id ? entry : null;
}

// The colours a scheme id stands for, or null when it names none (including "custom").
export function schemeColors(id, userSchemes = []) {
  const entry = userEntry(id, userSchemes);
  if (entry !== undefined) {
    if (!entry || typeof entry !== 'object' || !entry.cc || typeof entry.cc !== 'object') return null;
    const out = {};
    for (const key of COLOR_KEYS) {
      if (typeof entry.cc[key] === 'string' && entry.cc[key]) out[key] = entry.cc[key];
    }
    return out;
  }
  const builtIn = SCHEMES.find((s) => s.id === id);
  if (!builtIn) return null;
  const { bg, ink, dim, cur } = builtIn;
  return { bg, ink, dim, cur, line: cur };
}

function pick(value, fallback) {
  return typeof value === 'string' && value ? value : fallback;
}

// The colours the reader shows for these settings: background, text, read text,
// current word and reading line, after the dimming and marker switches.
export function resolveColors(settings, userSchemes = []) {
  const studio = SCHEMES[0];
  const base = { bg: studio.bg, ink: studio.ink, dim: studio.dim, cur: studio.cur, line: studio.cur };
  const cc = settings && settings.cc && typeof settings.cc === 'object' ? settings.cc : {};
  const custom = {};
  for (const key of COLOR_KEYS) custom[key] = pick(cc[key], base[key]);

  let scheme = schemeColors(settings ? settings.scheme : null, userSchemes);
  if (!scheme) {
    scheme = {
      bg: custom.bg,
      ink: custom.ink,
      dim: pick(custom.dim, custom.ink),
      cur: custom.cur,
      line: pick(custom.line, custom.cur),
    };
  }
  const bg = pick(scheme.bg, custom.bg);
  const ink = pick(scheme.ink, custom.ink);
  const cur = pick(scheme.cur, custom.cur);
  const dimOn = !settings || settings.dim !== false;
  const markerOn = !settings || settings.marker !== false;
  return {
    bg,
    ink,
    dim: dimOn ? pick(scheme.dim, ink) : ink,
    line: pick(scheme.line, cur),
    cur: markerOn ? cur : ink,
  };
}
