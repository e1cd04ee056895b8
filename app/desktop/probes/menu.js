// The menu probe: sends the native menu's events and writes what each one opened.
import { $, afterLoad, errText, json, wait, writer } from './kit.js';
import { pageGlobal } from '../globals.js';

async function run(send, say) {
  await wait(3000);
  await send('shortcuts');
  await wait(800);
  const d = $('kv-shortcuts');
  const rows = d ? d.querySelectorAll('tr').length : 0;
  const first = d ? d.querySelector('kbd, td') : null;
  say('shortcuts dialog=' + !!d + ' rows=' + rows + ' first=' + json(first ? first.textContent : null));
  await send('shortcuts');
  await wait(300);
  say('closed=' + !$('kv-shortcuts'));
  await send('updates');
  await wait(4000);
  const n = $('kv-notice');
  say('updates notice=' + json(n ? n.textContent : null));
  await send('account');
  await wait(600);
  say('account panel=' + !!$('kv-account'));
  say('DONE');
}

export function menuProbe(D, env) {
  const host = pageGlobal('__OVHOST__');
  const emit = host && host.event && host.event.emit;
  if (typeof emit !== 'function') return;
  const say = writer(env, '[menuprobe] ');
  const send = (id) => Promise.resolve(emit.call(host.event, 'kv:menu', id));
  afterLoad(() => { run(send, say).catch((e) => { say('FAILED ' + errText(e)); }); });
}
