// Desktop layer, the third-party notices (D.showLicences, Help › Third-Party Notices): the list
// of the licence-notices page among the embedded files, and each licence text as plain text,
// in a dialog over the workspace (nothing navigates). Shown again, or Close, or Escape, it closes.
export function install(D) {
  D.sections.push('licences');

  var DIALOG_ID = 'kv-licences';
  var PAGE = 'licenses/index.html';

  function make(tag, css, text) {
    var el = document.createElement(tag);
    if (css) el.style.cssText = css;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  function button(id, text) {
    var b = make('button', 'padding:8px 14px;border:1px solid var(--edge2,#6F82A8);border-radius:var(--r,6px);' +
      'background:var(--panel3,#1D2D52);color:var(--ink,#E6EDF7);cursor:pointer;min-height:40px;font:inherit', text);
    b.type = 'button';
    b.id = id;
    return b;
  }

  function remove(el) {
    if (el && el.parentNode) el.parentNode.removeChild(el);
    document.removeEventListener('keydown', onKey, true);
  }

  function onKey(ev) {
    if (ev.key !== 'Escape') return;
    var open = document.getElementById(DIALOG_ID);
    if (!open) return;
    ev.preventDefault();
    ev.stopPropagation();
    remove(open);
  }

  function fetchText(path) {
    var get = D.nativeFetch || window.fetch.bind(window);
    return Promise.resolve()
      .then(function () { return get(path); })
      .then(function (res) {
        if (res && res.ok === false) throw new Error('HTTP ' + res.status);
        return res.text();
      });
  }

  // The notices page's sections and links, read as data (its markup never runs here).
  function readIndex(html) {
    var doc = new DOMParser().parseFromString(html, 'text/html');
    var groups = [];
    var current = null;
    Array.prototype.forEach.call(doc.querySelectorAll('h2, li'), function (el) {
      if (el.tagName === 'H2') {
        current = { title: el.textContent, rows: [] };
        groups.push(current);
        return;
      }
      var a = el.querySelector('a[href]');
      var href = a ? a.getAttribute('href') : '';
      if (!current || !/^[A-Za-z0-9._-]+$/.test(href)) return;
      current.rows.push({ file: href, text: el.textContent });
    });
    return groups.filter(function (g) { return g.rows.length; });
  }

  function showList(area, groups) {
    area.textContent = '';
    groups.forEach(function (g) {
      area.appendChild(make('h2', 'font-size:15px;margin:14px 0 6px', g.title));
      g.rows.forEach(function (row) {
        var b = make('button', 'display:block;width:100%;text-align:left;padding:6px 8px;margin:2px 0;background:transparent;' +
          'border:1px solid var(--edge,#2C3F68);border-radius:var(--r,6px);color:var(--ink,#E6EDF7);cursor:pointer;font:inherit;font-size:13px', row.text);
        b.type = 'button';
        b.dataset.file = row.file;
        b.addEventListener('click', function () { showText(area, row.file); });
        area.appendChild(b);
      });
    });
  }

  function showText(area, file) {
    area.textContent = '';
    area.appendChild(make('h2', 'font-size:15px;margin:4px 0 8px', file));
    var pre = make('pre', 'white-space:pre-wrap;font-family:var(--fhud,monospace);font-size:12px;margin:0', 'Loading…');
    pre.id = 'kv-lic-text';
    area.appendChild(pre);
    area.scrollTop = 0;
    fetchText('licenses/' + file).then(function (text) { pre.textContent = text; }, function (e) {
      pre.textContent = 'This licence text could not be loaded: ' + (e && e.message ? e.message : String(e));
    });
  }

  function build(groups) {
    var backdrop = make('div', 'position:fixed;inset:0;z-index:9550;background:rgba(14,24,48,.7);' +
      'display:flex;align-items:center;justify-content:center;padding:24px');
    backdrop.id = DIALOG_ID;
    var panel = make('div', 'width:100%;max-width:820px;height:100%;max-height:760px;box-sizing:border-box;display:flex;' +
      'flex-direction:column;gap:12px;background:var(--panel,#142240);border:1px solid var(--edge,#2C3F68);' +
      'border-radius:var(--r2,12px);padding:20px;color:var(--ink,#E6EDF7)');
    panel.setAttribute('role', 'dialog');
    panel.setAttribute('aria-modal', 'true');
    panel.setAttribute('aria-label', 'Third-party notices');
    var head = make('div', 'display:flex;align-items:center;justify-content:space-between;gap:12px');
    head.appendChild(make('h1', 'font-size:19px;font-weight:700;letter-spacing:0;text-transform:none;margin:0', 'Third-party notices'));
    var actions = make('div', 'display:flex;gap:8px');
    var list = button('kv-lic-list', 'All notices');
    var close = button('kv-lic-close', 'Close');
    actions.appendChild(list);
    actions.appendChild(close);
    head.appendChild(actions);
    panel.appendChild(head);
    panel.appendChild(make('p', 'font-size:13px;color:var(--hud,#A9B7CC);margin:0',
      'Orlavoce ships these fonts, document-import libraries and recording library. Each licence text is the package\u2019s own, unchanged.'));
    var area = make('div', 'flex:1;overflow:auto;min-height:0');
    area.id = 'kv-lic-area';
    panel.appendChild(area);
    showList(area, groups);
    list.addEventListener('click', function () { showList(area, groups); });
    close.addEventListener('click', function () { remove(backdrop); });
    backdrop.appendChild(panel);
    backdrop.addEventListener('click', function (ev) {
      if (ev.target === backdrop) remove(backdrop);
    });
    return backdrop;
  }

  function showLicences() {
    var open = document.getElementById(DIALOG_ID);
    if (open) {
      remove(open);
      return Promise.resolve();
    }
    return fetchText(PAGE).then(function (html) {
      // Chosen twice while the list was loading: one dialog only.
      if (document.getElementById(DIALOG_ID)) return;
      (document.body || document.documentElement).appendChild(build(readIndex(html)));
      document.addEventListener('keydown', onKey, true);
      var close = document.getElementById('kv-lic-close');
      if (close) close.focus();
    }).catch(function (err) {
      var text = err && err.message ? err.message : String(err);
      if (typeof D.notice === 'function') D.notice('Could not load the third-party notices: ' + text);
    });
  }

  D.showLicences = showLicences;
}
