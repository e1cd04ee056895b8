// Private D-Bus buses and fake idle-inhibitor services for the keep-awake tests.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const FAKE = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'fake_inhibitors.py');

function firstLine(child, what) {
  return new Promise((resolve, reject) => {
    const rl = readline.createInterface({ input: child.stdout });
    rl.once('line', (line) => { rl.close(); resolve(line.trim()); });
    child.once('exit', (code) => reject(new Error(`${what} exited (${code})`)));
  });
}

// A bus daemon of its own; answers { address, stop }.
export async function startBus() {
  const child = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await firstLine(child, 'dbus-daemon');
  return { address, stop: () => stop(child) };
}

// The fake "screensaver" or "logind" service on `bus`, logging to `log`; mode "refuse" refuses.
export async function startFake(kind, bus, log, mode) {
  const child = spawn('/usr/bin/python3', [FAKE, kind, log, ...(mode ? [mode] : [])], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const line = await firstLine(child, `fake ${kind}`);
  if (line !== 'ready') throw new Error(`fake ${kind}: ${line}`);
  return { stop: () => stop(child) };
}

export function readLog(log) {
  return fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];
}

function stop(child) {
  if (child.exitCode !== null || child.signalCode) return Promise.resolve();
  return new Promise((resolve) => { child.once('exit', resolve); child.kill('SIGTERM'); });
}
