// Camera-device dialog ("Camera settings"): adds professional cameras to the built-in camera
// service and controls them. Every action is one setup operation through OV_LENSGATE.setup.
// Runs only in the desktop program. Everything a camera service sends is written as text.
import { el } from '../dom/el.js';
import { inDesktopProgram, lensgate, publishForHost } from '../shell/desktop-host.js';
import { openCameraSettings } from './camera-settings-link.js';
import { DialogError, errorText, ptzOutcome, spacedLabel } from './camera-devices-text.js';

export function startCameraDevicesDialog() {
  if (!inDesktopProgram()) return;

  var VENDOR_LICENCE_URL = 'https://www.sony.net/Products/CameraRemoteSDK/';
  var dlg = null;
  var content = null;
  var statusLine = null;
  var generation = 0;
  var returnFocus = null;
  var sonyExpanded = false;
  var motion = null;

  function setup(operation, payload) {
    var lg = lensgate();
    if (!lg || typeof lg.setup !== 'function') return Promise.reject(new DialogError('The camera service is not available.'));
    return Promise.resolve(lg.setup(operation, payload === undefined ? {} : payload));
  }

  function say(text) {
    statusLine.textContent = text || '';
    statusLine.hidden = !text;
  }

  // A button that runs its action: disabled while it runs, its error in the status line.
  function actionButton(label, action, className) {
    var b = el('button', { type: 'button', text: label, className: className || '' });
    b.addEventListener('click', function () {
      b.disabled = true;
      Promise.resolve().then(action).catch(function (e) { say(errorText(e)); }).then(function () { b.disabled = false; });
    });
    return b;
  }

  function field(labelText, input) {
    var id = 'ov-cam-f' + Math.random().toString(36).slice(2, 9);
    input.id = id;
    return el('div', { className: 'ov-field' }, [el('label', { text: labelText, attrs: { for: id } }), input]);
  }

  function disclosure(title, open, group) {
    var d = el('details', { className: 'ov-connect' });
    if (group) d.setAttribute('name', 'ov-camera-kind');
    d.open = !!open;
    d.append(el('summary', { text: title }));
    return d;
  }

  function base36Id(prefix) { return prefix + Date.now().toString(36); }

  function injectStyle() {
    if (document.getElementById('ov-camera-style')) return;
    var css = [
      '#ov-camera-menu{width:min(820px,calc(100vw - 32px));max-height:calc(100vh - 40px);overflow:auto;border-radius:18px;',
      'font:15px/1.5 var(--font-ui,system-ui,sans-serif);color:var(--ink,#E6EDF7);background:var(--bg,#0E1830);',
      'border:1px solid var(--edge,#2C3F68);padding:20px;}',
      '#ov-camera-menu::backdrop{background:rgba(0,0,0,.66);}',
      '#ov-camera-menu header{display:flex;justify-content:space-between;align-items:center;gap:12px;}',
      '#ov-camera-menu button,#ov-camera-menu input,#ov-camera-menu select{min-height:42px;border-radius:8px;font:inherit;}',
      '#ov-camera-menu summary{min-height:44px;display:flex;align-items:center;cursor:pointer;font-weight:600;}',
      '#ov-camera-menu .ov-muted{color:var(--muted,#A9B7CC);}',
      '#ov-camera-menu .ov-grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(210px,1fr));gap:10px;}',
      '#ov-camera-menu .ov-connect{border:1px solid var(--edge,#2C3F68);border-radius:12px;padding:8px 14px;margin:10px 0;background:var(--panel,#142240);}',
      '#ov-camera-menu .ov-primary{background:var(--accent,#FFE14D);color:var(--on-accent,#0E1830);border:0;font-weight:700;}',
      '#ov-camera-menu :focus-visible{outline:3px solid var(--accent,#FFE14D);outline-offset:2px;}',
      '#ov-camera-menu .ov-field{display:flex;flex-direction:column;gap:4px;margin:6px 0;}',
      '#ov-camera-menu .ov-camera-status{position:sticky;bottom:0;background:var(--panel,#142240);padding:8px 12px;border-radius:8px;margin-top:12px;}',
      '#ov-camera-menu .ov-notice{white-space:pre-wrap;max-height:220px;overflow:auto;}',
    ].join('');
    document.head.append(el('style', { id: 'ov-camera-style', text: css }));
  }

  function build() {
    injectStyle();
    dlg = el('dialog', { id: 'ov-camera-menu', attrs: { 'aria-labelledby': 'ov-camera-title' } });
    var done = el('button', { type: 'button', text: 'Done' });
    done.addEventListener('click', close);
    dlg.append(el('header', null, [el('h2', { id: 'ov-camera-title', text: 'Camera settings' }), done]));
    content = el('div', { className: 'ov-camera-content' });
    statusLine = el('p', { className: 'ov-camera-status', attrs: { role: 'status', 'aria-live': 'polite' } });
    statusLine.hidden = true;
    dlg.append(content, statusLine);
    dlg.addEventListener('cancel', function (e) { e.preventDefault(); close(); });
    document.body.append(dlg);
    window.addEventListener('blur', stopMotion);
    document.addEventListener('visibilitychange', function () { if (document.visibilityState === 'hidden') stopMotion(); });
    window.addEventListener('pagehide', stopMotion);
  }

  function open() {
    if (!dlg) build();
    if (dlg.open) return Promise.resolve();
    returnFocus = document.activeElement;
    dlg.showModal();
    generation += 1;
    var gen = generation;
    content.replaceChildren(el('p', { text: 'Starting camera service…' }));
    say('');
    return render(gen).catch(function (e) { failedRender(gen, e); });
  }

  function failedRender(gen, e) {
    if (gen !== generation) return;
    say(errorText(e));
    var again = el('button', { type: 'button', text: 'Try again' });
    again.addEventListener('click', function () {
      again.disabled = true;
      render(gen).catch(function (err) { failedRender(gen, err); });
    });
    content.replaceChildren(again);
  }

  function close() {
    stopMotion();
    generation += 1;
    if (dlg && dlg.open) dlg.close();
    if (returnFocus && typeof returnFocus.focus === 'function') {
      try { returnFocus.focus(); } catch (e) { /* gone */ }
    }
    returnFocus = null;
  }

  function current(gen) { return gen === generation && dlg && dlg.open; }

  function rerender(gen) { return render(gen).catch(function (e) { failedRender(gen, e); }); }

  async function render(gen) {
    stopMotion();
    var sony = await setup('sony-status', {});
    if (!current(gen)) return;
    var parts = [el('h3', { text: 'Add a camera' }), el('p', { className: 'ov-muted', text: 'Choose your camera to get connected.' })];
    parts.push(vendorSection(gen, sony || {}));
    parts.push(networkSection(gen));
    parts.push(usbSection(gen));
    content.replaceChildren.apply(content, parts);
    var state = await setup('state', {});
    if (!current(gen)) return;
    var cameras = state && state.view && Array.isArray(state.view.cameras) ? state.view.cameras : [];
    var yours = el('section', { className: 'ov-yours' }, [el('h3', { text: 'Your cameras' })]);
    if (!cameras.length) yours.append(el('p', { className: 'ov-muted', text: 'Your connected cameras will appear here.' }));
    cameras.forEach(function (cam) { if (cam && typeof cam === 'object') yours.append(cameraCard(gen, cam)); });
    var refresh = actionButton('Refresh controls', function () { return rerender(gen); });
    var recording = el('button', { type: 'button', text: 'Open recording controls' });
    recording.addEventListener('click', function () {
      close();
      openCameraSettings();
    });
    content.append(yours, el('div', { className: 'ov-actions' }, [refresh, recording]));
  }

  // --- vendor-SDK cameras ---------------------------------------------------------------------

  function vendorSection(gen, sony) {
    var d = disclosure('Sony camera · USB or network', sonyExpanded, true);
    d.addEventListener('toggle', function () { sonyExpanded = d.open; });
    if (sony.available !== true) {
      d.append(el('p', { text: typeof sony.error === 'string' && sony.error
        ? sony.error
        : 'Sony camera support is not included in this installation. Install a Orlavoce build that includes Sony support.' }));
      return d;
    }
    if (sony.accepted !== true) {
      d.append(el('p', { text: 'One-time setup: review Sony’s terms before connecting your first camera.' }));
      d.append(el('p', { className: 'ov-muted', text: 'Sony’s terms include a manufacturer-warranty notice and restrictions on use. Review them below before continuing.' }));
      var terms = disclosure('Warranty notice & Sony terms', false, false);
      terms.append(el('div', { className: 'ov-notice', text: String(sony.notice || '') }));
      terms.append(el('a', { href: VENDOR_LICENCE_URL, target: '_blank', rel: 'noopener', text: 'Read Sony’s SDK license' }));
      d.append(terms);
      var box = el('input', { type: 'checkbox' });
      var enable = actionButton('Enable Sony cameras', async function () {
        await setup('sony-consent', { version: sony.version, accepted: true });
        sonyExpanded = true;
        say('Sony support enabled. Connect your camera, then search for cameras.');
        return rerender(gen);
      }, 'ov-primary');
      enable.disabled = true;
      box.addEventListener('change', function () { enable.disabled = !box.checked; });
      d.append(el('label', null, [box, document.createTextNode(' I have read and consent to these warranty and prohibited-use conditions.')]), enable);
      return d;
    }
    if (typeof sony.error === 'string' && sony.error) d.append(el('p', { text: sony.error }));
    d.append(el('ol', null, [
      el('li', { text: 'Connect your camera by USB, or join the same network.' }),
      el('li', { text: 'Enable PC Remote on the camera. Close other camera-control apps.' }),
      el('li', { text: 'Find your camera below and add it to Orlavoce.' }),
    ]));
    if (sony.daemonRunning === false) {
      d.append(actionButton('Restart Sony support', async function () {
        await setup('sony-consent', { version: sony.version, accepted: true });
        return rerender(gen);
      }));
    }
    var found = el('div', { className: 'ov-found' });
    d.append(actionButton('Find cameras', function () { return findCameras(gen, found); }, 'ov-primary'), found);
    return d;
  }

  async function findCameras(gen, found) {
    say('Searching for cameras…');
    var reply = await setup('discover', {});
    if (!current(gen)) return;
    var list = reply && Array.isArray(reply.discovered) ? reply.discovered : [];
    found.replaceChildren(el('p', { text: reply && typeof reply.credentialHint === 'string' ? reply.credentialHint : 'Choose a camera to add.' }));
    list.forEach(function (cam) {
      if (!cam || typeof cam !== 'object') return;
      var card = el('div', { className: 'ov-connect' }, [
        el('strong', { text: String(cam.model || 'Sony camera') }),
        el('div', { className: 'ov-muted', text: cam.adopted ? 'Already added' : cam.ip ? String(cam.ip) : 'USB connection' }),
      ]);
      if (!cam.adopted && cam.adoptable) {
        var named = disclosure('Give this camera a name', false, false);
        var name = el('input', { type: 'text', value: String(cam.model || 'Camera') });
        named.append(field('Camera name', name));
        var user = null;
        var pass = null;
        if (cam.accessAuthRequired || cam.ip) {
          user = el('input', { type: 'text', autocomplete: 'off' });
          pass = el('input', { type: 'password', autocomplete: 'off' });
          named.append(field('Camera username', user), field('Camera password', pass));
        }
        named.append(actionButton('Add camera', async function () {
          var password = pass ? pass.value : '';
          if (pass) pass.value = '';
          await setup('adopt', { id: cam.suggestedId, deviceId: cam.deviceId, mac: cam.mac, label: name.value,
            username: user ? user.value : '', password: password });
          say('Camera added. Waiting for its connection and controls.');
          return rerender(gen);
        }, 'ov-primary'));
        card.append(named);
      }
      found.append(card);
    });
    say(list.length ? 'Camera search complete.' : 'No cameras found. Check PC Remote mode, the USB cable, or network connection and try again.');
  }

  // --- network cameras ------------------------------------------------------------------------

  function networkSection(gen) {
    var d = disclosure('Network camera', false, true);
    d.append(el('p', { className: 'ov-muted', text: 'Connect a PTZ or Blackmagic camera on a private camera VLAN configured in cameraNetwork.allowedCidrs. Camera login requires HTTPS with a valid certificate.' }));
    var type = el('select');
    type.append(el('option', { value: 'ptz', text: 'Network PTZ' }), el('option', { value: 'blackmagic', text: 'Blackmagic cinema camera' }));
    var model = el('select');
    var host = el('input', { type: 'text', spellcheck: false, autocomplete: 'off' });
    var name = el('input', { type: 'text' });
    var user = el('input', { type: 'text', autocomplete: 'off' });
    var pass = el('input', { type: 'password', autocomplete: 'off' });
    var port = el('input', { type: 'number', min: 1, max: 65535 });
    var reply = el('input', { type: 'number', min: 0, max: 65535, value: '0' });
    var https = el('input', { type: 'checkbox', checked: true });
    var note = el('p', { className: 'ov-muted' });
    var replyField = field('UDP reply port (0 for automatic)', reply);
    var models = [];
    var loaded = false;
    var defaults = { port: '', reply: '0' };
    var loadGen = 0;

    function chosen() { return models.find(function (m) { return String(m.id || m.model) === model.value; }) || null; }
    function usesHttpPort(m) { return type.value === 'blackmagic' || (m && m.protocol === 'panasonic-http'); }
    function applyDefaults() {
      var m = chosen();
      var p = usesHttpPort(m) ? (https.checked ? 443 : 80) : (m && m.port) || 52381;
      if (port.value === '' || port.value === defaults.port) port.value = String(p);
      defaults.port = String(p);
      var visca = type.value === 'ptz' && m && m.protocol === 'visca-udp';
      replyField.hidden = !visca;
      if (visca) {
        var r = String(m.replyPort || 0);
        if (reply.value === '' || reply.value === defaults.reply) reply.value = r;
        defaults.reply = r;
      }
      note.textContent = m && m.note ? String(m.note) : 'Supported profile; actual camera compatibility needs hardware verification.';
    }
    async function loadModels() {
      loaded = true;
      var mine = ++loadGen;
      try {
        var r = type.value === 'ptz' ? await setup('ptz-catalog', {}) : await setup('external-catalog', {});
        if (mine !== loadGen || !current(gen)) return;
        var list = type.value === 'ptz'
          ? (r && Array.isArray(r.profiles) ? r.profiles : [])
          : (r && Array.isArray(r.models) ? r.models : []).filter(function (m) { return m && m.provider === 'blackmagic-rest'; });
        models = list.filter(function (m) { return m && typeof m === 'object'; });
        model.replaceChildren.apply(model, models.map(function (m) {
          return el('option', { value: String(m.id || m.model), text: String(m.brand || '') + ' ' + String(m.model || '') });
        }));
        applyDefaults();
      } catch (e) {
        if (mine !== loadGen) return;
        note.textContent = 'Could not load camera models: ' + errorText(e);
      }
    }
    d.addEventListener('toggle', function () { if (d.open && !loaded) loadModels(); });
    type.addEventListener('change', loadModels);
    model.addEventListener('change', applyDefaults);
    https.addEventListener('change', function () { if (usesHttpPort(chosen())) applyDefaults(); });

    var advanced = disclosure('Name, login & advanced connection', false, false);
    advanced.append(field('Camera name', name), field('Camera username', user), field('Camera password', pass),
      field('Port', port), replyField,
      el('label', null, [https, document.createTextNode(' Use HTTPS (required for camera login)')]),
      actionButton('Reload camera models', loadModels));
    var add = actionButton('Add network camera', async function () {
      var m = chosen();
      if (!m || !host.value.trim()) throw new DialogError('Choose a camera model and enter its IP address.');
      if ((user.value || pass.value) && !https.checked) throw new DialogError('Enable HTTPS before entering camera login credentials.');
      var password = pass.value;
      pass.value = '';
      var common = { label: name.value, host: host.value.trim(), port: Number(port.value), username: user.value, password: password, https: https.checked };
      if (type.value === 'ptz') {
        await setup('ptz-add', Object.assign({ id: base36Id('ptz-') }, common, {
          profile: String(m.id || m.model), replyPort: m.protocol === 'visca-udp' ? Number(reply.value) : 0 }));
      } else {
        await setup('external-add', Object.assign({ id: base36Id('ext-') }, common, { provider: 'blackmagic-rest', model: m.model }));
      }
      say('Camera added.');
      return rerender(gen);
    }, 'ov-primary');
    d.append(field('Camera type', type), field('Camera model', model), field('Camera IP address', host), advanced, note, add);
    return d;
  }

  // --- other USB cameras ----------------------------------------------------------------------

  function usbSection(gen) {
    var d = disclosure('Other USB camera', false, true);
    d.append(el('p', { className: 'ov-muted', text: 'Connect your camera by USB and enable its tethering mode. Other USB cameras need gphoto2 on this computer, which comes with Orlavoce on Linux. Changing their settings also needs Orlavoce’s USB helper; each camera below says whether that is available. Recording is not available for these cameras.' }));
    var found = el('div');
    d.append(actionButton('Find other USB cameras', async function () {
      var reply = await setup('external-discover', {});
      if (!current(gen)) return;
      var list = reply && Array.isArray(reply.cameras) ? reply.cameras : [];
      found.replaceChildren();
      if (!list.length) {
        found.append(el('p', { text: 'No other USB cameras found. Enable camera tethering and close other camera apps.' }));
        return;
      }
      list.forEach(function (cam) {
        if (!cam || typeof cam !== 'object') return;
        found.append(el('div', { className: 'ov-connect' }, [
          el('span', { text: String(cam.model || '') + ' · ' + String(cam.port || '') }),
          actionButton('Add USB camera', async function () {
            await setup('external-add', Object.assign({}, cam, { id: base36Id('ext-'), provider: 'gphoto2' }));
            return rerender(gen);
          }),
        ]));
      });
    }), found);
    return d;
  }

  // --- a camera card --------------------------------------------------------------------------

  function cameraCard(gen, cam) {
    var name = String(cam.label || cam.id || '');
    var changed = cam.state === 'identityChanged' || cam.hostKey === 'mismatch';
    var connected = cam.state === 'connected';
    var rec = cam.capabilities && cam.capabilities.record;
    var d = disclosure(name, changed, false);
    d.className = 'ov-connect ov-camera-card';
    var stateText = changed ? 'Blocked — camera identity changed'
      : connected ? (rec && rec.available === false ? 'Detected · recording control unavailable' : 'Connected')
      : 'Not connected';
    d.append(el('p', { text: String(cam.model || 'Camera') + ' · ' + stateText }));

    if (changed) {
      d.append(el('p', { text: 'This camera is not the one Orlavoce paired with, or it was reset. Orlavoce stopped before sending its password and will not reconnect on its own.' }),
        el('p', { text: 'Paired key: ' + String(cam.fingerprint || 'unknown') }),
        el('p', { text: 'Key presented now: ' + String(cam.observedFingerprint || 'unknown') }),
        el('p', { className: 'ov-muted', text: 'On the camera, open Network › Access Authen. Info and compare its fingerprint with the “presented now” key. Only if they match (for example after a camera reset), trust the new key.' }));
      var box = el('input', { type: 'checkbox' });
      var trust = actionButton('Trust the new key', async function () {
        if (!window.confirm('Trust the new key for ' + name + '? Only do this if it matches the camera’s own screen.')) return;
        await setup('repin', { cameraId: cam.id, body: { fingerprint: cam.observedFingerprint } });
        say('New key trusted. Reconnecting to the camera.');
        return rerender(gen);
      });
      var presented = typeof cam.observedFingerprint === 'string' && cam.observedFingerprint !== '';
      trust.disabled = true;
      box.addEventListener('change', function () { trust.disabled = !(box.checked && presented); });
      d.append(el('label', null, [box, document.createTextNode(' I compared the key on the camera’s Access Authen. Info screen and it matches.')]), trust);
    }
    if (rec && rec.available === false) {
      d.append(el('p', { className: 'ov-muted', text: rec.reason ? String(rec.reason) : 'This camera is not reporting recording controls.' }));
    }
    if (!cam.provider && !cam.ptz && !cam.external) {
      var label = el('input', { type: 'text', value: String(cam.label || cam.id || '') });
      d.append(field('Camera name', label), actionButton('Save name', async function () {
        await setup('configure', { cameraId: cam.id, body: { label: label.value } });
        say('Camera name saved.');
      }));
    }
    var props = cam.properties && typeof cam.properties === 'object' ? cam.properties : null;
    if (props) {
      var grid = el('div', { className: 'ov-grid' });
      Object.keys(props).forEach(function (key) {
        var p = props[key];
        if (!p || typeof p !== 'object') return;
        grid.append(propertyControl(cam, key, p, connected));
      });
      if (grid.children.length) d.append(grid);
    }
    if (cam.ptz !== undefined) d.append(ptzControls(cam));
    if (cam.external && typeof cam.external === 'object') d.append(usbControls(gen, cam, connected));
    d.append(actionButton('Remove camera', async function () {
      if (!window.confirm('Remove ' + name + ' from Orlavoce? This will not delete recordings.')) return;
      await setup('remove', { cameraId: cam.id, provider: typeof cam.provider === 'string' ? cam.provider : 'sony' });
      return rerender(gen);
    }));
    return d;
  }

  function propertyControl(cam, key, p, connected) {
    var label = spacedLabel(key);
    var box = el('div', { className: 'ov-property' }, [el('strong', { text: label })]);
    var shown = p.label !== undefined && p.label !== null ? String(p.label) : 'Unavailable';
    if (p.writable !== true || !connected) {
      box.append(el('div', { text: shown }));
      return box;
    }
    var read;
    if (Array.isArray(p.options)) {
      var select = el('select', { attrs: { 'aria-label': label } });
      var known = p.options.some(function (o) { return o && String(o.raw) === String(p.raw); });
      if (!known) {
        select.append(el('option', { value: '', disabled: true, selected: true,
          text: 'Current: ' + (p.label !== undefined && p.label !== null ? String(p.label) : String(p.raw)) + ' (not in this list — choose a value)' }));
      }
      p.options.forEach(function (o) {
        if (!o) return;
        select.append(el('option', { value: String(o.raw), text: String(o.label !== undefined ? o.label : o.raw), selected: known && String(o.raw) === String(p.raw) }));
      });
      box.append(select);
      read = function () {
        if (select.value === '') throw new DialogError('Choose a ' + label + ' value first.');
        return Number(select.value);
      };
    } else if (p.range && typeof p.range === 'object') {
      var num = el('input', { type: 'number', min: p.range.min, max: p.range.max, step: p.range.step || 1, value: p.raw, attrs: { 'aria-label': label } });
      var slider = el('input', { type: 'range', min: p.range.min, max: p.range.max, step: p.range.step || 1, value: p.raw, attrs: { 'aria-label': label + ' slider' } });
      num.addEventListener('input', function () { slider.value = num.value; });
      slider.addEventListener('input', function () { num.value = slider.value; });
      box.append(num, slider);
      read = function () {
        if (!num.checkValidity() || num.value === '') { num.reportValidity(); return null; }
        return Number(num.value);
      };
    } else {
      box.append(el('div', { text: shown }));
      return box;
    }
    box.append(actionButton('Apply', async function () {
      var value = read();
      if (value === null) return;
      await setup('property', { cameraId: cam.id, property: key, body: { value: value } });
      say(label + ' change sent. Refresh controls to read the camera’s current value.');
    }));
    return box;
  }

  // --- PTZ ------------------------------------------------------------------------------------

  function report(action, reply) {
    say(ptzOutcome(action, reply));
  }

  function newControlId() {
    if (window.crypto && typeof window.crypto.randomUUID === 'function') return window.crypto.randomUUID().replace(/-/g, '');
    return Date.now().toString(16) + Math.random().toString(16).slice(2);
  }

  function stopMotion() {
    var m = motion;
    if (!m) return;
    motion = null;
    clearInterval(m.timer);
    m.sequence += 1;
    setup('ptz-action', { cameraId: m.cameraId, action: 'ptzStop', body: { controlId: m.controlId, sequence: m.sequence } })
      .catch(function (e) { say('Camera stop not confirmed: ' + errorText(e)); });
  }

  function startMotion(cam, speedField, dir) {
    stopMotion();
    if (!speedField.checkValidity()) return;
    var speed = Number(speedField.value);
    var m = { cameraId: cam.id, controlId: newControlId(), sequence: 0, timer: null };
    motion = m;
    var send = function () {
      if (motion !== m) return;
      m.sequence += 1;
      setup('ptz-action', { cameraId: cam.id, action: 'ptzMove', body: {
        controlId: m.controlId, sequence: m.sequence, leaseMs: 700, pan: dir[0] * speed, tilt: dir[1] * speed, zoom: dir[2] * speed } })
        .catch(function (e) {
          if (motion !== m) return;
          stopMotion();
          say(errorText(e));
        });
    };
    send();
    m.timer = setInterval(send, 250);
  }

  function ptzControls(cam) {
    var box = el('div', { className: 'ov-ptz' });
    box.append(el('p', { className: 'ov-muted', text: cam.detail ? String(cam.detail) : 'Hold a direction to move; release to stop. Physical camera position is not verified.' }));
    var speed = el('input', { type: 'number', min: 0.05, max: 1, step: 0.05, value: '0.25' });
    var speedSlider = el('input', { type: 'range', min: 0.05, max: 1, step: 0.05, value: '0.25', attrs: { 'aria-label': 'Movement speed slider' } });
    speed.addEventListener('input', function () { speedSlider.value = speed.value; });
    speedSlider.addEventListener('input', function () { speed.value = speedSlider.value; });
    box.append(field('Movement speed', speed), speedSlider);
    var grid = el('div', { className: 'ov-grid' });
    [['Tilt up', [0, 1, 0]], ['Tilt down', [0, -1, 0]], ['Pan left', [-1, 0, 0]], ['Pan right', [1, 0, 0]], ['Zoom in', [0, 0, 1]], ['Zoom out', [0, 0, -1]]]
      .forEach(function (entry) {
        var b = el('button', { type: 'button', text: entry[0] });
        b.addEventListener('pointerdown', function (e) {
          if (e.button !== 0) return;
          try { b.setPointerCapture(e.pointerId); } catch (x) { /* no capture */ }
          startMotion(cam, speed, entry[1]);
        });
        ['pointerup', 'pointercancel', 'lostpointercapture', 'blur'].forEach(function (t) { b.addEventListener(t, stopMotion); });
        b.addEventListener('keydown', function (e) {
          if ((e.key === ' ' || e.key === 'Enter') && !e.repeat) { e.preventDefault(); startMotion(cam, speed, entry[1]); }
        });
        b.addEventListener('keyup', function (e) { if (e.key === ' ' || e.key === 'Enter') stopMotion(); });
        grid.append(b);
      });
    box.append(grid);
    function action(label, name, body) {
      return actionButton(label, async function () {
        var payload = typeof body === 'function' ? body() : body;
        if (payload === null) return;
        report(name, await setup('ptz-action', { cameraId: cam.id, action: name, body: payload }));
      });
    }
    box.append(el('div', { className: 'ov-actions' }, [
      actionButton('Stop movement', async function () {
        stopMotion();
        report('ptzStop', await setup('ptz-action', { cameraId: cam.id, action: 'ptzStop', body: {} }));
      }),
      action('Check connection', 'ptzProbe', {}),
      action('Home', 'ptzHome', {}),
    ]));
    var max = cam.capabilities && cam.capabilities.presets && typeof cam.capabilities.presets.max === 'number' ? cam.capabilities.presets.max : 0;
    var slot = el('input', { type: 'number', min: 0, max: max, step: 1, value: '0' });
    var slotSlider = el('input', { type: 'range', min: 0, max: max, step: 1, value: '0', attrs: { 'aria-label': 'Preset slot slider' } });
    slot.addEventListener('input', function () { slotSlider.value = slot.value; });
    slotSlider.addEventListener('input', function () { slot.value = slotSlider.value; });
    var slotBody = function () {
      if (!slot.checkValidity() || slot.value === '') { slot.reportValidity(); return null; }
      return { slot: Number(slot.value) };
    };
    box.append(field('Preset slot', slot), slotSlider, el('div', { className: 'ov-actions' }, [
      action('Recall preset', 'ptzPresetRecall', slotBody),
      action('Save preset', 'ptzPresetSave', slotBody),
    ]));
    return box;
  }

  // --- USB camera controls --------------------------------------------------------------------

  function usbControls(gen, cam, connected) {
    var ext = cam.external;
    var caps = cam.capabilities || {};
    var box = el('div', { className: 'ov-usb' });
    box.append(actionButton('Read camera controls', async function () {
      await setup('external-action', { cameraId: cam.id, action: 'refresh', body: {} });
      return rerender(gen);
    }));
    var set = caps.set || {};
    var setReason = set.reason ? String(set.reason) : 'Changing settings on this camera is not available on this computer. Change them on the camera itself.';
    if (set.available === false) box.append(el('p', { className: 'ov-muted', text: setReason }));
    var blocked = set.available === false || ext.busy === true || !connected;
    var grid = el('div', { className: 'ov-grid' });
    (Array.isArray(ext.controls) ? ext.controls : []).forEach(function (c) {
      if (!c || typeof c !== 'object') return;
      var row = el('div', { className: 'ov-property' }, [el('strong', { text: String(c.label || c.key || '') })]);
      var input;
      if (Array.isArray(c.choices)) {
        input = el('select', { attrs: { 'aria-label': String(c.label || c.key || '') } });
        input.append(el('option', { value: '', text: 'Current: ' + String(c.current ?? '') }));
        c.choices.forEach(function (ch) { if (ch) input.append(el('option', { value: String(ch.index), text: String(ch.label ?? ch.index) })); });
        row.append(input);
      } else {
        input = el('input', { type: 'number', value: c.current ?? '', step: c.step || 1, attrs: { 'aria-label': String(c.label || c.key || '') } });
        if (typeof c.min === 'number') input.min = c.min;
        if (typeof c.max === 'number') input.max = c.max;
        row.append(input);
        if (typeof c.min === 'number' && typeof c.max === 'number') {
          var slider = el('input', { type: 'range', min: c.min, max: c.max, step: c.step || 1, value: c.current ?? c.min });
          slider.disabled = blocked;
          slider.addEventListener('input', function () { input.value = slider.value; });
          input.addEventListener('input', function () { slider.value = input.value; });
          row.append(slider);
        }
      }
      var apply = actionButton('Apply', async function () {
        if (input.value === '' || (input.checkValidity && !input.checkValidity())) {
          if (input.reportValidity) input.reportValidity();
          return;
        }
        await setup('external-action', { cameraId: cam.id, action: 'set', body: { key: c.key, value: Number(input.value) } });
        say('Change sent to the camera. Read camera controls to verify.');
      });
      input.disabled = blocked;
      apply.disabled = blocked;
      row.append(apply);
      grid.append(row);
    });
    if (grid.children.length) box.append(grid);
    var capture = caps.capture || {};
    if (capture.available === true) {
      box.append(actionButton('Take photo to memory card', function () {
        return setup('external-action', { cameraId: cam.id, action: 'capture', body: {} });
      }));
    } else if (capture.reason && String(capture.reason) !== setReason) {
      box.append(el('p', { className: 'ov-muted', text: String(capture.reason) }));
    }
    return box;
  }

  publishForHost('OV_CAMERA_MENU', { open: open });
}
