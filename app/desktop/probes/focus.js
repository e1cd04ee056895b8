// The focus probe: shows the overlay window from cold and again after another application had
// the front, and writes whether it came up focused each time.
import { errText, wait, writer } from './kit.js';

async function run(D, say) {
  const check = async (tag) => {
    const b = await D.invoke('overlay_bounds');
    say(tag + ' visible=' + b.visible + ' focused=' + b.focused + ' at=' + Math.round(b.x) + ',' + Math.round(b.y));
  };
  await wait(2500);
  say('cold: showing prompter');
  await D.invoke('overlay_show', { focus: true });
  await wait(800);
  await check('cold');
  await D.invoke('overlay_hide');
  say('hidden; runner should now front another app (10s)');
  await wait(10000);
  say('background: showing prompter');
  await D.invoke('overlay_show', { focus: true });
  await wait(800);
  await check('background');
  say('DONE');
}

export function focusProbe(D, env) {
  const say = writer(env, '[focusprobe] ');
  run(D, say).catch((e) => { say('FAILED ' + errText(e)); });
}
