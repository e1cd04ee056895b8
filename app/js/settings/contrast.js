// Reading colours: hex input, contrast ratios and the report under the colour fields.

export const CC_KEYS = Object.freeze(['ink', 'cur', 'bg', 'dim', 'line']);

// "#" and six hex digits, lower case; accepts no "#", either case and spaces around.
export function normaliseHex(value) {
  if (typeof value !== 'string') return null;
  let text = value.trim();
  if (!text.startsWith('#')) text = `#${text}`;
  return /^#[0-9a-f]{6}$/i.test(text) ? text.toLowerCase() : null;
}

function channel(hex, at) {
  const c = parseInt(hex.slice(at, at + 2), 16) / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

function luminance(color) {
  const hex = normaliseHex(color);
  if (!hex) return null;
  return 0.2126 * channel(hex, 1) + 0.7152 * channel(hex, 3) + 0.0722 * channel(hex, 5);
}

export function contrastRatio(a, b) {
  const la = luminance(a);
  const lb = luminance(b);
  if (la === null || lb === null) return null;
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

const CHECKS = [
  { label: 'Text on background', a: 'ink', b: 'bg', min: 4.5, note: 'hard to read at distance' },
  { label: 'Read text vs text', a: 'dim', b: 'ink', min: 1.5, note: 'you will not see what you have already said' },
  { label: 'Marker vs text', a: 'cur', b: 'ink', min: 1.5, note: 'the current word will not stand out' },
  { label: 'Reading line vs background', a: 'line', b: 'bg', min: 1.5, note: 'the line will be invisible' },
];

/**
 * The four report lines: {label, ratio text, ok, prefix, suffix}. The ratio is shown
 * in bold between prefix+label and suffix; a ratio that cannot be computed is "—"
 * and is not called out.
 */
export function contrastReport(cc) {
  return CHECKS.map((check, i) => {
    const r = contrastRatio(cc[check.a], cc[check.b]);
    const ok = r === null || r >= check.min;
    const ratio = r === null ? '—' : `${(Math.floor(r * 100 + 1e-9) / 100).toFixed(2)}:1`;
    let suffix = '';
    if (!ok) suffix = i === 0 ? ` — below 4.5:1, ${check.note}` : ` — ${check.note}`;
    return { label: `${ok ? '' : '⚠ '}${check.label}`, ratio, ok, suffix };
  });
}
