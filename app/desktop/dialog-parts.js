// Desktop layer, what the shortcuts and the third-party notices dialogs are built of: an element
// with inline style (the layer brings no stylesheet of its own), the backdrop, the fetch that
// reads the program's own files, and the text of a failure.

export function make(tag, css, text) {
  const el = document.createElement(tag);
  if (css) el.style.cssText = css;
  if (text !== undefined) el.textContent = text;
  return el;
}

export function backdropOf(id) {
  const backdrop = make('div', 'position:fixed;inset:0;z-index:9550;background:rgba(14,24,48,.7);' +
    'display:flex;align-items:center;justify-content:center;padding:24px');
  backdrop.id = id;
  return backdrop;
}

export function removeElement(el) {
  if (el && el.parentNode) el.parentNode.removeChild(el);
}

// The page's own fetch, before the /api/ proxy, when that section offers it.
export const ownFetch = (nativeFetch) => nativeFetch || window.fetch.bind(window);

export const failureText = (err) => (err && err.message ? err.message : String(err));
