// The close probe: closes the main window as the user would; the program ending is the result.
import { afterLoad, errText, writer } from './kit.js';
import { pageGlobal } from '../globals.js';

export function closeProbe(D, env) {
  const say = writer(env, '[closeprobe] ');
  afterLoad(() => {
    setTimeout(() => {
      say('requesting main window close');
      const host = pageGlobal('__OVHOST__');
      const close = host && host.window && typeof host.window.close === 'function'
        ? () => host.window.close()
        : () => D.invoke('window:close');
      try {
        Promise.resolve(close()).catch((e) => { say('close() failed ' + errText(e)); });
      } catch (e) {
        say('close() failed ' + errText(e));
      }
    }, 4000);
  });
}
