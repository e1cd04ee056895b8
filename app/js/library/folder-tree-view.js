// The folder tree and the breadcrumbs of the library view. Drawn from what the
// library view passes in; every folder row and crumb is also a drop target.

import { depthOf, folderLabel, leafOf, parentOf } from './folder-path.js';
import { opensUpward } from './menu-placement.js';

const el = (tag, props = {}, ...kids) => {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'dataset') Object.assign(node.dataset, v);
    else if (k in node) node[k] = v;
    else node.setAttribute(k, v);
  }
  node.append(...kids);
  return node;
};

export function button(text, props = {}) {
  return el('button', { type: 'button', textContent: text, ...props });
}

// A disclosure menu of actions: [[label, fn], ...].
export function actionMenu(summaryLabel, actions, focusKey) {
  const summary = el('summary', { textContent: '···', 'aria-label': summaryLabel, dataset: { focusKey } });
  const list = el('div', { className: 'lib-menu-items', role: 'menu' });
  const menu = el('details', { className: 'lib-menu' }, summary, list);
  for (const [label, fn, extra] of actions) {
    const b = button(label, { role: 'menuitem', ...(extra || {}) });
    b.addEventListener('click', (ev) => {
      ev.stopPropagation();
      menu.open = false;
      fn();
    });
    list.append(b);
  }
  // Near the window's lower edge the menu opens upward, so every item stays on screen.
  menu.addEventListener('toggle', () => {
    menu.classList.remove('up');
    if (!menu.open) return;
    const at = summary.getBoundingClientRect();
    menu.classList.toggle('up', opensUpward({
      anchorTop: at.top, anchorBottom: at.bottom, menuHeight: list.getBoundingClientRect().height, viewHeight: window.innerHeight,
    }));
  });
  return menu;
}

// ctx: {folders, counts, unfiled, total, view, collapsed (Set), onOpen(path), onToggle(path),
//       onNewInside(path), onRename(path), onDelete(path), dropTarget(node, path)}
export function renderFolders(tree, toggle, panel, ctx) {
  const hasFolders = ctx.folders.length > 0;
  panel.hidden = !hasFolders;
  const open = panel.classList.contains('open');
  toggle.textContent = `Folders: ${ctx.view == null ? 'All scripts' : folderLabel(ctx.view)} ${open ? '▴' : '▾'}`;
  toggle.setAttribute('aria-expanded', String(open));
  if (!hasFolders) {
    tree.replaceChildren();
    return;
  }
  const rows = [];
  const row = (path, label, count, depth, { menu = false, twisty = null } = {}) => {
    const current = path === ctx.view;
    const openBtn = button('', { className: 'tree-open', dataset: { focusKey: `tree:${path ?? '*'}` } });
    openBtn.append(el('span', { className: 'tree-name', textContent: label }), el('span', { className: 'tree-count', textContent: String(count) }));
    openBtn.addEventListener('click', () => ctx.onOpen(path));
    if (current) openBtn.setAttribute('aria-current', 'true');
    const li = el('li', { role: 'treeitem', className: 'tree-row' + (current ? ' current' : '') });
    li.style.setProperty('--depth', String(depth));
    if (twisty !== null) {
      li.setAttribute('aria-expanded', String(twisty));
      const t = button(twisty ? '▾' : '▸', {
        className: 'twisty', 'aria-label': `${twisty ? 'Collapse' : 'Expand'} ${label}`, dataset: { focusKey: `twisty:${path}` },
      });
      t.addEventListener('click', () => ctx.onToggle(path));
      li.append(t);
    } else {
      li.append(el('span', { className: 'twisty-space' }));
    }
    li.append(openBtn);
    if (menu) {
      li.append(actionMenu(`Folder actions for ${label}`, [
        ['New folder inside', () => ctx.onNewInside(path)],
        ['Rename', () => ctx.onRename(path)],
        ['Delete folder', () => ctx.onDelete(path)],
      ], `treemenu:${path}`));
    } else {
      li.append(el('span', { className: 'menu-space' }));
    }
    if (path !== null) ctx.dropTarget(li, path);
    rows.push(li);
  };
  row(null, 'All scripts', ctx.total, 0);
  if (ctx.unfiled) row('', 'No folder', ctx.unfiled, 0);
  const kids = new Map();
  for (const f of ctx.folders) {
    const p = parentOf(f);
    if (!kids.has(p)) kids.set(p, []);
    kids.get(p).push(f);
  }
  const walk = (parent) => {
    for (const f of kids.get(parent) || []) {
      const hasKids = kids.has(f);
      const expanded = !ctx.collapsed.has(f);
      row(f, leafOf(f), ctx.counts.get(f) || 0, depthOf(f) - 1, { menu: true, twisty: hasKids ? expanded : null });
      if (hasKids && expanded) walk(f);
    }
  };
  walk('');
  tree.replaceChildren(...rows);
}

export function renderCrumbs(nav, ctx) {
  if (ctx.view == null) {
    nav.hidden = true;
    nav.replaceChildren();
    return;
  }
  nav.hidden = false;
  const parts = [];
  const all = button('All scripts', { className: 'crumb' });
  all.addEventListener('click', () => ctx.onOpen(null));
  parts.push(all);
  const segs = ctx.view ? ctx.view.split('/') : ['No folder'];
  segs.forEach((seg, i) => {
    parts.push(el('span', { className: 'crumb-sep', textContent: '/', 'aria-hidden': 'true' }));
    if (i === segs.length - 1) {
      parts.push(el('span', { className: 'crumb current', textContent: seg, 'aria-current': 'page', tabIndex: -1, dataset: { focusKey: 'crumb:current' } }));
      return;
    }
    const path = segs.slice(0, i + 1).join('/');
    const b = button(seg, { className: 'crumb' });
    b.addEventListener('click', () => ctx.onOpen(path));
    ctx.dropTarget(b, path);
    parts.push(b);
  });
  nav.replaceChildren(...parts);
}
