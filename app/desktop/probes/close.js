// The close probe: closes the main window as the user would; the program ending is the result.
import { afterLoad, errText, writer } from './kit.js';

export function closeProbe(D) {
  const say = writer(D, '[closeprobe] ');
  afterLoad(() => {
    setTimeout(() => {
      say('requesting main window close');
      const host = window.__OVHOST__;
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
