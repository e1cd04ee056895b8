// The device lists of the microphone record: the select's options built from the devices the
// browser lists, the saved or shown choice kept when it is still there. DOM-free but for the
// default option maker.

/** The options for the devices of `kind`: the system default first, then each with its label or the fallback name. */
export function deviceOptions(devices, kind, first, fallback) {
  const options = [{ value: '', text: first }];
  for (const d of devices) {
    if (d.kind !== kind || !d.deviceId) continue;
    options.push({ value: d.deviceId, text: d.label || fallback });
  }
  return options;
}

/** The choice the select keeps: the shown or saved one when it is among the options, else the default. */
export function keptChoice(options, keep) {
  return options.some((o) => o.value === keep) ? keep : '';
}

export function defaultOption(value, text) {
  const o = globalThis.document.createElement('option');
  o.value = value;
  o.textContent = text;
  return o;
}

/**
 * Fills `select` with the devices of `kind` unless a later listing took over (isCurrent);
 * answers whether this listing was still current.
 */
export async function listDevices(m, select, kind, first, fallback, saved, isCurrent) {
  const devices = await m.media().enumerateDevices();
  if (!isCurrent()) return false;
  if (!select) return true;
  const keep = select.value || saved || '';
  const options = deviceOptions(devices, kind, first, fallback).map((o) => m.makeOption(o.value, o.text));
  select.replaceChildren(...options);
  select.value = keptChoice(options, keep);
  return true;
}

/** The microphone select lists the inputs; a listing that fails leaves the select as it was. */
export async function populateMics(m) {
  const my = ++m.micListRequest;
  try {
    await listDevices(m, m.sel(), 'audioinput', 'System default', 'Microphone', m.deps.settings.micId, () => my === m.micListRequest);
  } catch {
    // a listing that fails leaves the select as it was
  }
}
