// Focus inside the library view by a row's or control's data-focus-key.

export function focusKey(view, key) {
  const node = key && view.querySelector(`[data-focus-key="${CSS.escape(key)}"]`);
  if (node) node.focus();
  return Boolean(node);
}

// The first shown script's name, else whatever `fallback` names.
export function focusFirstRow(v, fallback) {
  return focusKey(v.els.view, v.vs.shown.length ? `name:${v.vs.shown[0]}` : null) || (fallback ? focusKey(v.els.view, fallback) : false);
}
