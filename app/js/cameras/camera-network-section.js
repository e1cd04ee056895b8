// The camera-device dialog's network panel: a PTZ or Blackmagic camera by model and address,
// with the model's connection defaults filled in and the checks before anything is sent.
// ctx: say(text), rerender(), isCurrent().
import { el } from '../dom/el.js';
import { actionButton, base36Id, cameraSetup, checkLabel, disclosure, field } from './camera-dialog-kit.js';
import { DialogError, errorText } from './camera-devices-text.js';
import { addCheck, addRequest, catalogModels, catalogOperation, defaulted, httpsMovesPort, modelDefaults, modelText, modelValue } from './camera-network-rules.js';

function formFields() {
  const type = el('select');
  type.append(el('option', { value: 'ptz', text: 'Network PTZ' }), el('option', { value: 'blackmagic', text: 'Blackmagic cinema camera' }));
  const reply = el('input', { type: 'number', min: 0, max: 65535, value: '0' });
  return {
    type,
    model: el('select'),
    host: el('input', { type: 'text', spellcheck: false, autocomplete: 'off' }),
    name: el('input', { type: 'text' }),
    user: el('input', { type: 'text', autocomplete: 'off' }),
    pass: el('input', { type: 'password', autocomplete: 'off' }),
    port: el('input', { type: 'number', min: 1, max: 65535 }),
    reply,
    replyField: field('UDP reply port (0 for automatic)', reply),
    https: el('input', { type: 'checkbox', checked: true }),
    note: el('p', { className: 'ov-muted' }),
  };
}

// The model list and the defaults it last filled in, for one panel.
function modelPicker(ctx, f) {
  const state = { models: [], loaded: false, defaults: { port: '', reply: '0' }, loadGen: 0 };
  const chosen = () => state.models.find((m) => modelValue(m) === f.model.value) || null;
  function applyDefaults() {
    const next = modelDefaults(f.type.value, chosen(), f.https.checked);
    f.port.value = defaulted(f.port.value, state.defaults.port, next.port);
    state.defaults.port = next.port;
    f.replyField.hidden = !next.visca;
    if (next.visca) {
      f.reply.value = defaulted(f.reply.value, state.defaults.reply, next.reply);
      state.defaults.reply = next.reply;
    }
    f.note.textContent = next.note;
  }
  async function loadModels() {
    state.loaded = true;
    const mine = ++state.loadGen;
    try {
      const type = f.type.value;
      const r = await cameraSetup(catalogOperation(type), {});
      if (mine !== state.loadGen || !ctx.isCurrent()) return;
      state.models = catalogModels(type, r);
      f.model.replaceChildren(...state.models.map((m) => el('option', { value: modelValue(m), text: modelText(m) })));
      applyDefaults();
    } catch (e) {
      if (mine !== state.loadGen) return;
      f.note.textContent = 'Could not load camera models: ' + errorText(e);
    }
  }
  return { chosen, applyDefaults, loadModels, loaded: () => state.loaded };
}

function addButton(ctx, f, picker) {
  return actionButton(ctx.say, 'Add network camera', async () => {
    const model = picker.chosen();
    const problem = addCheck({ model, host: f.host.value, username: f.user.value, password: f.pass.value, https: f.https.checked });
    if (problem) throw new DialogError(problem);
    const password = f.pass.value;
    f.pass.value = '';
    const [operation, payload] = addRequest({ type: f.type.value, model, host: f.host.value, label: f.name.value,
      username: f.user.value, password, port: f.port.value, https: f.https.checked, replyPort: f.reply.value,
      id: base36Id('') });
    await cameraSetup(operation, payload);
    ctx.say('Camera added.');
    return ctx.rerender();
  }, 'ov-primary');
}

export function networkSection(ctx) {
  const d = disclosure('Network camera', false, true);
  d.append(el('p', { className: 'ov-muted', text: 'Connect a PTZ or Blackmagic camera on a private camera VLAN configured in cameraNetwork.allowedCidrs. Camera login requires HTTPS with a valid certificate.' }));
  const f = formFields();
  const picker = modelPicker(ctx, f);
  d.addEventListener('toggle', () => { if (d.open && !picker.loaded()) picker.loadModels(); });
  f.type.addEventListener('change', picker.loadModels);
  f.model.addEventListener('change', picker.applyDefaults);
  f.https.addEventListener('change', () => { if (httpsMovesPort(f.type.value, picker.chosen())) picker.applyDefaults(); });

  const advanced = disclosure('Name, login & advanced connection', false, false);
  advanced.append(field('Camera name', f.name), field('Camera username', f.user), field('Camera password', f.pass),
    field('Port', f.port), f.replyField,
    checkLabel(f.https, 'Use HTTPS (required for camera login)'),
    actionButton(ctx.say, 'Reload camera models', picker.loadModels));
  d.append(field('Camera type', f.type), field('Camera model', f.model), field('Camera IP address', f.host), advanced, f.note,
    addButton(ctx, f, picker));
  return d;
}
