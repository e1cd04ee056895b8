// The one status line at the foot of the workspace: text only (never HTML), errors styled
// "bad", hidden while empty. It is a passing message, not a state: good news goes after
// SHOWN_MS, an error after ERROR_SHOWN_MS (long enough to read twice), and a click sends
// either away at once. Going away hides the line and keeps its text, which the voice
// fallback reads as the reason it was given. One message may be held instead (the program
// waiting on something before it closes): it stays up until released, and a passing message
// said meanwhile gives way to it again. Timers are passed in for the tests.

export const SHOWN_MS = 6_000;
export const ERROR_SHOWN_MS = 15_000;

export function createStatusLine(node, { setTimeout: setT = setTimeout, clearTimeout: clearT = clearTimeout } = {}) {
  let timer = null;
  let held = null;  // { text } while a message is held

  // What the line shows when no passing message is up: the held message, or nothing.
  function settle() {
    if (!node) return;
    if (held) {
      node.textContent = held.text;
      node.classList.remove('bad');
    }
    node.hidden = !held;
  }

  function hide() {
    if (timer !== null) clearT(timer);
    timer = null;
    settle();
  }

  function shown(bad) {
    if (timer !== null) clearT(timer);
    timer = null;
    if (node.hidden) {
      settle();
      return;
    }
    timer = setT(() => {
      timer = null;
      settle();
    }, bad ? ERROR_SHOWN_MS : SHOWN_MS);
  }

  /** Shows `text` until the answered release is called. */
  function hold(text) {
    const mine = { text: String(text) };
    held = mine;
    hide();
    return () => {
      if (held !== mine) return;
      held = null;
      if (timer === null) settle();
    };
  }

  // A click that ends selecting the text (to copy an error) leaves the line up.
  function clicked() {
    const sel = node.ownerDocument && node.ownerDocument.getSelection ? node.ownerDocument.getSelection() : null;
    if (sel && !sel.isCollapsed && node.contains(sel.anchorNode)) return;
    hide();
  }

  if (node && typeof node.addEventListener === 'function') node.addEventListener('click', clicked);

  function say(text, bad = false) {
    if (!node) return;
    const value = text == null ? '' : String(text);
    node.textContent = value;
    node.classList.toggle('bad', Boolean(bad) && value !== '');
    node.hidden = value === '';
    shown(Boolean(bad));
  }

  // Several lines (an import summary): text nodes and line breaks only.
  function sayLines(lines, bad = false) {
    if (!node) return;
    const kept = lines.filter((l) => l !== '');
    node.replaceChildren();
    kept.forEach((line, i) => {
      if (i) node.append(node.ownerDocument.createElement('br'));
      node.append(node.ownerDocument.createTextNode(line));
    });
    node.classList.toggle('bad', Boolean(bad) && kept.length > 0);
    node.hidden = kept.length === 0;
    shown(Boolean(bad));
  }

  return { say, sayLines, hide, hold };
}
