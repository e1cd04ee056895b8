// Desktop layer, the keyboard-shortcuts dialog (D.showShortcuts): the rows of shortcuts.json,
// the reader's own keys first and the menu's accelerators second. Shown again it closes.
export function install(D) {
  D.sections.push('shortcuts');

  var DIALOG_ID = 'kv-shortcuts';

  function isMac() {
    var p = (typeof navigator !== 'undefined' && navigator.platform) || '';
    return /mac/i.test(p);
  }

  /** The key text of a row for this platform. */
  function keyText(keys) {
    return String(keys).split('Mod+').join(isMac() ? '\u2318' : 'Ctrl+');
  }

  function make(tag, css, text) {
    var el = document.createElement(tag);
    if (css) el.style.cssText = css;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  function table(rows) {
    var t = make('table', 'width:100%;border-collapse:collapse;font-size:13px');
    var cell = 'padding:6px 8px;border-bottom:1px solid var(--edge,#2C3F68)';
    rows.forEach(function (row) {
      var tr = make('tr');
      // The same key column in both tables, so the descriptions line up.
      var keyCell = make('td', cell + ';width:42%');
      keyCell.appendChild(make('kbd', 'font-family:var(--fhud,monospace);background:var(--panel3,#1D2D52);' +
        'border:1px solid var(--edge2,#6F82A8);border-radius:6px;padding:2px 7px;white-space:nowrap', keyText(row.keys)));
      tr.appendChild(keyCell);
      tr.appendChild(make('td', cell, String(row.does)));
      t.appendChild(tr);
    });
    return t;
  }

  function build(list) {
    var rows = Array.isArray(list && list.shortcuts) ? list.shortcuts : [];
    var prompter = rows.filter(function (r) { return r && r.where !== 'menu'; });
    var menu = rows.filter(function (r) { return r && r.where === 'menu'; });

    var backdrop = make('div', 'position:fixed;inset:0;z-index:9550;background:rgba(14,24,48,.7);' +
      'display:flex;align-items:center;justify-content:center;padding:24px');
    backdrop.id = DIALOG_ID;
    var panel = make('div', 'width:100%;max-width:560px;box-sizing:border-box;background:var(--panel,#142240);' +
      'border:1px solid var(--edge,#2C3F68);border-radius:var(--r2,12px);padding:24px;color:var(--ink,#E6EDF7)');
    panel.setAttribute('role', 'dialog');
    panel.setAttribute('aria-modal', 'true');
    panel.setAttribute('aria-label', 'Keyboard shortcuts');
    panel.appendChild(make('h1', 'font-size:19px;font-weight:700;letter-spacing:0;text-transform:none;margin:0 0 4px',
      'Keyboard shortcuts'));
    panel.appendChild(make('p', 'font-size:13px;color:var(--hud,#A9B7CC);margin:0 0 14px', 'In the prompter window:'));
    panel.appendChild(table(prompter));
    panel.appendChild(make('p', 'font-size:13px;color:var(--hud,#A9B7CC);margin:16px 0 8px',
      'From the menu, anywhere in the app:'));
    panel.appendChild(table(menu));
    var foot = make('div', 'text-align:right;margin-top:16px');
    var close = make('button', 'padding:10px 16px;border:1px solid var(--edge2,#6F82A8);border-radius:var(--r,6px);' +
      'background:var(--panel3,#1D2D52);color:var(--ink,#E6EDF7);cursor:pointer;min-height:44px;font:inherit', 'Close');
    close.type = 'button';
    close.id = 'kv-sc-close';
    close.addEventListener('click', function () { remove(backdrop); });
    foot.appendChild(close);
    panel.appendChild(foot);
    backdrop.appendChild(panel);
    backdrop.addEventListener('click', function (ev) {
      if (ev.target === backdrop) remove(backdrop);
    });
    return backdrop;
  }

  function remove(el) {
    if (el && el.parentNode) el.parentNode.removeChild(el);
  }

  function showShortcuts() {
    var open = document.getElementById(DIALOG_ID);
    if (open) {
      remove(open);
      return Promise.resolve();
    }
    var fetchList = D.nativeFetch || window.fetch.bind(window);
    return Promise.resolve()
      .then(function () { return fetchList('shortcuts.json'); })
      .then(function (res) {
        if (res && res.ok === false) throw new Error('HTTP ' + res.status);
        return res.json();
      })
      .then(function (list) {
        // Chosen twice while the list was loading: one dialog only.
        if (document.getElementById(DIALOG_ID)) return;
        var dialog = build(list);
        (document.body || document.documentElement).appendChild(dialog);
      })
      .catch(function (err) {
        var text = err && err.message ? err.message : String(err);
        if (typeof D.notice === 'function') D.notice('Could not load the shortcut list: ' + text);
      });
  }

  D.showShortcuts = showShortcuts;
}
