// What every self-test probe uses: waits, element look-ups, the probe log's writer and the
// texts of values and errors as the log shows them.

export const wait = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

/** Settles once cond() holds, checked every 100 ms, or after ms whatever it says. */
export function until(cond, ms) {
  const end = Date.now() + ms;
  return new Promise((resolve) => {
    const check = () => {
      let ok = false;
      try { ok = !!cond(); } catch { ok = false; }
      if (ok || Date.now() >= end) resolve(ok);
      else setTimeout(check, 100);
    };
    check();
  });
}

export const $ = (id) => document.getElementById(id);

export function json(v) {
  try {
    const t = JSON.stringify(v);
    return t === undefined ? String(v) : t;
  } catch {
    return String(v);
  }
}

export const errText = (e) => (e && e.message ? e.message : String(e));

export function afterLoad(fn) {
  if (document.readyState === 'complete') fn();
  else window.addEventListener('load', () => { fn(); });
}

/** A function that writes one probe-log line behind `prefix`. */
export const writer = (env, prefix) => (msg) => { env.probe(prefix + msg); };

/** Runs an element's change handler as the user's change would. */
export function callChange(el) {
  if (!el) return;
  if (typeof el.onchange === 'function') el.onchange({ target: el });
  else el.dispatchEvent(new Event('change', { bubbles: true }));
}

/** Clicks the element with that id; throws when it is missing. */
export function click(id) {
  const b = $(id);
  if (!b) throw new Error('missing ' + id);
  b.click();
}
