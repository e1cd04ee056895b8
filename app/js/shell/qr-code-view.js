// A QR code of a text, drawn as an SVG of its dark modules on a light ground with the quiet
// zone scanners need. The generator is loaded when first needed; without it nothing is drawn
// and the caller's text link stays the way to the same address.

const SVG = 'http://www.w3.org/2000/svg';
const QUIET = 4; // modules of light margin on every side

let generator = null;
const loadGenerator = () => (generator ??= import('../../qrcode.mjs').then((m) => m.default || m.qrcode));

/** The dark modules of `text` as rows of booleans (error correction M, smallest version). */
function qrModules(make, text) {
  const qr = make(0, 'M');
  qr.addData(text, 'Byte');
  qr.make();
  const n = qr.getModuleCount();
  return Array.from({ length: n }, (_, r) => Array.from({ length: n }, (_, c) => qr.isDark(r, c)));
}

/** One SVG path of unit squares for the dark modules, offset by the quiet zone. */
function modulesPath(rows) {
  let d = '';
  rows.forEach((row, r) => row.forEach((dark, c) => {
    if (dark) d += `M${c + QUIET},${r + QUIET}h1v1h-1z`;
  }));
  return d;
}

/** Draws `text` into `box` (emptied first); an empty text leaves it empty. Answers whether drawn. */
export async function drawQr(box, text, { label = '' } = {}) {
  if (!box) return false;
  box.replaceChildren();
  if (!text) return false;
  let rows;
  try {
    rows = qrModules(await loadGenerator(), text);
  } catch {
    return false;
  }
  if (box.dataset.text !== undefined && box.dataset.text !== text) return false;
  const size = rows.length + QUIET * 2;
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', `0 0 ${size} ${size}`);
  svg.setAttribute('role', 'img');
  if (label) svg.setAttribute('aria-label', label);
  svg.setAttribute('shape-rendering', 'crispEdges');
  const ground = document.createElementNS(SVG, 'rect');
  ground.setAttribute('width', String(size));
  ground.setAttribute('height', String(size));
  ground.setAttribute('fill', '#ffffff');
  const dark = document.createElementNS(SVG, 'path');
  dark.setAttribute('d', modulesPath(rows));
  dark.setAttribute('fill', '#000000');
  svg.append(ground, dark);
  box.replaceChildren(svg);
  return true;
}
