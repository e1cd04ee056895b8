// Server-rendered pages of the account service: one layout, every inserted text escaped.

export function escapeHtml(v) {
  return String(v ?? '').replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// A tagged template that escapes every inserted value except markup made by `html` itself.
class Markup {
  constructor(text) {
    this.text = text;
  }
  toString() {
    return this.text;
  }
}

export function html(strings, ...values) {
  let out = strings[0];
  values.forEach((v, i) => {
    const parts = Array.isArray(v) ? v : [v];
    out += parts.map((p) => (p instanceof Markup ? p.text : escapeHtml(p))).join('') + strings[i + 1];
  });
  return new Markup(out);
}

export const raw = (text) => new Markup(String(text));

const STYLE = [
  'body{font:16px/1.55 system-ui,sans-serif;max-width:720px;margin:32px auto;padding:0 20px;background:#0E1830;color:#E6EDF7}',
  'a{color:#FFE14D}h1{font-size:24px}h2{font-size:18px;margin-top:32px}code,pre{font-family:ui-monospace,monospace;font-size:14px}',
  'pre{background:#142240;padding:12px;border-radius:6px;overflow:auto}',
  'form{background:#142240;border:1px solid #2C3F68;border-radius:12px;padding:18px 20px;margin:16px 0}',
  'label{display:block;margin:0 0 12px;color:#A9B7CC;font-size:14px}',
  'input[type=password]{display:block;width:100%;box-sizing:border-box;margin-top:4px;padding:9px 11px;font:inherit;color:#E6EDF7;background:#1D2D52;border:1px solid #2C3F68;border-radius:6px}',
  'button{font:inherit;font-weight:600;padding:9px 16px;border:0;border-radius:6px;background:#FFE14D;color:#0E1830;cursor:pointer}',
  'button.danger{background:#FF9C8C}.note{padding:10px 14px;border-radius:6px;background:#1D2D52}.ok{color:#8FE0B0}.bad{color:#FF9C8C}',
  'nav a{margin-right:16px}',
].join('');

const POLICY = "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

export function page(title, body, status = 200) {
  const text = html`<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>${title} — Orlavoce</title><style>${raw(STYLE)}</style></head>
<body><nav><a href="/">Orlavoce</a><a href="/help">Help</a><a href="/account/settings">Account settings</a></nav>
<main>${body}</main></body></html>`;
  return {
    status,
    raw: Buffer.from(text.text),
    headers: [
      ['content-type', 'text/html; charset=utf-8'], ['content-security-policy', POLICY], ['cache-control', 'no-store'],
      ['referrer-policy', 'same-origin'], ['x-content-type-options', 'nosniff'], ['x-frame-options', 'DENY'],
    ],
  };
}
