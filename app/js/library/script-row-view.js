// One row of the script list: its name, its meta line, its checkbox in selection
// mode and its actions menu. The library view owns what the clicks do.

import { metaLine, minutesFor } from './library-list.js';
import { actionMenu, button } from './folder-tree-view.js';

export const DRAG_TYPE = 'application/x-orlavoce-scripts';

// opts: {selected, selecting, picked, metaOpts, on: {click(ev), dblclick(), pick(ev), drag(ev)},
//        actions: [[label, fn, extra], ...]}
export function scriptRow(item, opts) {
  const li = document.createElement('li');
  li.className = 'script-row';
  li.dataset.id = String(item.id);
  li.draggable = true;
  li.setAttribute('aria-selected', String(opts.selected));
  if (opts.picked) li.classList.add('picked');

  if (opts.selecting) {
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.className = 'row-check';
    box.checked = opts.picked;
    box.dataset.focusKey = `check:${item.id}`;
    box.setAttribute('aria-label', `Select ${item.name}`);
    box.addEventListener('click', (ev) => {
      ev.stopPropagation();
      ev.preventDefault();
      opts.on.pick(ev);
    });
    li.append(box);
  }

  const main = document.createElement('div');
  main.className = 'row-main';
  const name = document.createElement('span');
  name.className = 'row-name';
  name.tabIndex = 0;
  name.setAttribute('role', 'button');
  name.dataset.focusKey = `name:${item.id}`;
  name.textContent = item.name;
  name.addEventListener('keydown', (ev) => {
    if (ev.key === 'Enter' || ev.key === ' ') {
      ev.preventDefault();
      opts.on.click(ev);
    }
  });
  const meta = document.createElement('span');
  meta.className = 'row-meta small';
  meta.textContent = metaLine(item, opts.metaOpts);
  meta.title = `About ${minutesFor(item.count)} min at 140 words per minute`;
  main.append(name, meta);
  li.append(main);

  li.append(actionMenu(`Actions for ${item.name}`, opts.actions, `menu:${item.id}`));

  li.addEventListener('click', (ev) => {
    if (ev.target.closest('.lib-menu')) return;
    opts.on.click(ev);
  });
  li.addEventListener('dblclick', (ev) => {
    if (ev.target.closest('.lib-menu')) return;
    opts.on.dblclick();
  });
  li.addEventListener('dragstart', (ev) => opts.on.drag(ev));
  return li;
}

export { button };
