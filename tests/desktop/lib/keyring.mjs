// A private session bus with an unlocked Secret Service (gnome-keyring) on it, for tests that
// keep the device key: answers { bus, env, lookup, stop }. Its folder goes when the test process
// ends, after the keyring has been stopped.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startBus } from './buses.mjs';
import { IDENTIFIER } from '../../lib/app-facts.mjs';
import { tempFolder } from '../../lib/temp-folders.mjs';
import { sleep } from '../../lib/wait.mjs';

export async function startKeyring() {
  const bus = await startBus();
  const dir = tempFolder('ov-keyring-');
  fs.mkdirSync(path.join(dir, 'run'), { mode: 0o700 });
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: path.join(dir, 'run'), DBUS_SESSION_BUS_ADDRESS: bus.address };
  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env, stdio: ['pipe', 'ignore', 'ignore'],
  });
  keyring.stdin.end('pw');
  // Ready once it owns the name (asked without activating anything: the bus would otherwise
  // start a locked keyring of its own) and its default collection is there.
  const gdbus = (dest, objectPath, method, ...args) =>
    spawnSync('gdbus', ['call', '--address', bus.address, '--dest', dest, '--object-path', objectPath, '--method', method, ...args],
      { encoding: 'utf8' });
  let ready = false;
  for (let i = 0; i < 500 && !ready; i++) {
    const owned = gdbus('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets');
    if (owned.stdout.includes('true')) {
      const alias = gdbus('org.freedesktop.secrets', '/org/freedesktop/secrets', 'org.freedesktop.Secret.Service.ReadAlias', 'default');
      ready = alias.stdout.includes('/collection/');
    }
    if (!ready) await sleep(20);
  }
  if (!ready) throw new Error('the Secret Service did not start');
  return {
    bus,
    env,
    // The device key the program keeps, or null.
    lookup() {
      const r = spawnSync('secret-tool', ['lookup', 'service', IDENTIFIER, 'account', 'device-key'], {
        env, encoding: 'utf8',
      });
      return r.status === 0 ? r.stdout : null;
    },
    async stop() {
      if (keyring.exitCode === null) {
        await new Promise((resolve) => { keyring.once('exit', resolve); keyring.kill('SIGTERM'); });
      }
      await bus.stop();
    },
  };
}
