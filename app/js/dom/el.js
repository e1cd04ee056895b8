// The one small element builder of the desktop screens (sign-in, setup, account, camera
// devices). props: `text` sets the text, `style` the inline style, `attrs` extra attributes;
// a key the element has as a property is set as one, any other key as an attribute. Children
// are nodes or strings; null, undefined and false are left out.
export function el(tag, props, kids) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props || {})) {
    if (k === 'text') node.textContent = v;
    else if (k === 'style') node.style.cssText = v;
    else if (k === 'attrs') for (const [a, av] of Object.entries(v || {})) node.setAttribute(a, av);
    else if (k in node && k !== 'list') node[k] = v;
    else node.setAttribute(k, v);
  }
  for (const kid of kids || []) {
    if (kid === null || kid === undefined || kid === false) continue;
    node.append(kid);
  }
  return node;
}
