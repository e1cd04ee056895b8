// Desktop layer, keep-above: a "Keep above other windows" row in the playback pane.
export function install(D) {
  D.sections.push('keep-above');

  var HELP = 'Keeps the prompter window above your other applications, so it stays visible over slides or a call. Desktop app only.';
  var attempts = 0;
  function addRow() {
    attempts += 1;
    var pane = document.getElementById('pane-behavior');
    if (document.getElementById('kv-top')) return true;
    if (!pane) return false;
    var grid = pane.querySelector('.grid') || pane;
    var group = document.createElement('section');
    group.className = 'set-group';
    group.id = 'grp-prompter-window';
    var row = document.createElement('div');
    row.className = 'set-label-row';
    var h = document.createElement('h3');
    h.className = 'set-label';
    h.textContent = 'Prompter window';
    var help = document.createElement('button');
    help.type = 'button';
    help.className = 'help-btn';
    help.setAttribute('aria-label', 'Help: Prompter window');
    help.setAttribute('data-help', HELP);
    help.title = HELP;
    help.textContent = '?';
    row.appendChild(h);
    row.appendChild(help);
    var btn = document.createElement('button');
    btn.type = 'button';
    btn.id = 'kv-top';
    btn.className = 'switch';
    btn.setAttribute('role', 'switch');
    btn.setAttribute('aria-checked', 'false');
    var label = document.createElement('span');
    label.className = 'sw-label';
    label.textContent = 'Keep above other windows';
    var track = document.createElement('span');
    track.className = 'sw-track';
    track.setAttribute('aria-hidden', 'true');
    var st = document.createElement('span');
    st.className = 'sw-state';
    st.setAttribute('aria-hidden', 'true');
    st.textContent = 'Off';
    btn.appendChild(label);
    btn.appendChild(track);
    btn.appendChild(st);
    btn.addEventListener('click', function () {
      var on = btn.classList.toggle('on');
      btn.setAttribute('aria-checked', on ? 'true' : 'false');
      st.textContent = on ? 'On' : 'Off';
      try {
        Promise.resolve(D.invoke('overlay_set_always_on_top', { onTop: on })).catch(function () {});
      } catch (e) { /* ignored */ }
    });
    group.appendChild(row);
    group.appendChild(btn);
    grid.appendChild(group);
    return true;
  }
  if (!addRow()) {
    var timer = setInterval(function () {
      if (addRow() || attempts >= 62) clearInterval(timer);
    }, 100);
  }
}
