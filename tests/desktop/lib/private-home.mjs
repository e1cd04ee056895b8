// The environment that gives the program `home` as its own: its home and XDG folders, made
// here, all inside it. The runtime folder is there too: without one the sound library makes a
// folder of its own in the temp folder at every start, and nothing removes it.
import fs from 'node:fs';
import path from 'node:path';

export function homeEnv(home) {
  for (const sub of ['data', 'state', 'cache', 'config']) fs.mkdirSync(path.join(home, sub), { recursive: true });
  fs.mkdirSync(path.join(home, 'run'), { recursive: true, mode: 0o700 });
  return {
    GDK_BACKEND: 'x11',
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_STATE_HOME: path.join(home, 'state'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_RUNTIME_DIR: path.join(home, 'run'),
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
  };
}
