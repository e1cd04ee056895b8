// An unlocked Secret Service on a private bus for tests that keep a device key across starts.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startBus } from './buses.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Answers { bus, env (for secret-tool), lookup() (the stored device key or null), stop() }.
export async function startKeyring() {
  const bus = await startBus();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ov-keyring-'));
  fs.mkdirSync(path.join(dir, 'run'), { mode: 0o700 });
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: path.join(dir, 'run'), DBUS_SESSION_BUS_ADDRESS: bus.address };
  const daemon = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env, stdio: ['pipe', 'ignore', 'ignore'],
  });
  daemon.stdin.end('pw');
  // Ready once it owns the name (asked without activating anything: the bus would otherwise
  // start a locked keyring of its own) and its default collection is there.
  const gdbus = (dest, objectPath, method, ...args) =>
    spawnSync('gdbus', ['call', '--address', bus.address, '--dest', dest, '--object-path', objectPath, '--method', method, ...args],
      { encoding: 'utf8' });
  for (let i = 0; i < 500; i++) {
    const owned = gdbus('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets');
    if (owned.stdout.includes('true')) {
      const alias = gdbus('org.freedesktop.secrets', '/org/freedesktop/secrets', 'org.freedesktop.Secret.Service.ReadAlias', 'default');
      if (alias.stdout.includes('/collection/')) break;
    }
    await sleep(20);
  }
  return {
    bus,
    env,
    lookup() {
      const r = spawnSync('secret-tool', ['lookup', 'service', 'net.kelvara.desktop', 'account', 'device-key'], { env, encoding: 'utf8' });
      return r.status === 0 ? r.stdout : null;
    },
    async stop() {
      if (daemon.exitCode === null) await new Promise((resolve) => { daemon.once('exit', resolve); daemon.kill('SIGTERM'); });
      await bus.stop();
    },
  };
}
