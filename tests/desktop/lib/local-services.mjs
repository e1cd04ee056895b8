// The real local services a user's program talks to, started for one test: the account service
// (services/account/main.js) on a free port with its own data folder, and the voice relay
// (build-test/orlavoce-relay) sharing its voice-token key file.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { tempFolder } from '../../lib/temp-folders.mjs';
import { DEADLINE_MS } from '../../lib/wait.mjs';

const TOP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const RELAY_BINARY = process.env.OV_TEST_RELAY_BINARY || path.join(TOP, 'build-test', 'orlavoce-relay');

// Resolves with the first stdout line that matches `pattern` (its match), or rejects with what
// the program wrote when it exits first or says nothing in time.
function waitForLine(child, pattern, what, ms = DEADLINE_MS) {
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  return new Promise((resolve, reject) => {
    const rl = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`${what} did not start in time\n${stderr}`)), ms);
    rl.on('line', (line) => {
      const m = line.match(pattern);
      if (m) { clearTimeout(timer); resolve(m); }
    });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`${what} exited (${code})\n${stderr}`)); });
  });
}

function stop(child) {
  if (child.exitCode !== null || child.signalCode) return Promise.resolve();
  return new Promise((resolve) => { child.once('exit', resolve); child.kill('SIGTERM'); });
}

// Answers { url, keyFile, dataHome, stop }. The data folder goes when the test process ends,
// after the service has been stopped.
export async function startLocalAccountService() {
  const dataHome = tempFolder('ov-account-');
  const keyFile = path.join(dataHome, 'voice-token.key');
  const child = spawn(process.execPath, [path.join(TOP, 'services', 'account', 'main.js'), '--port', '0'], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, OV_VOICE_TOKEN_KEY_FILE: keyFile },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const [, url] = await waitForLine(child, /account service at (http:\/\/127\.0\.0\.1:\d+)/, 'the account service');
  return { url, keyFile, dataHome, stop: () => stop(child) };
}

// The relay with its scripted recogniser, which hears `words` in the audio it is sent, on a
// port of its own (a running program's relay keeps the build's). Answers { origin, env, stop,
// output }: `env` points a test build's pages at it; output is what it has written so far.
export async function startLocalRelay({ keyFile, words }) {
  const child = spawn(RELAY_BINARY, ['--port', '0', '--key-file', keyFile, '--scripted-words', words.join(' ')], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stderr.on('data', (d) => { output += d; });
  const [, origin] = await waitForLine(child, /orlavoce-relay listening on (wss?:\/\/[^/\s]+)/, 'the voice relay');
  child.stdout.on('data', (d) => { output += d; });
  return { origin, env: { OV_TEST_VOICE_RELAY_ORIGIN: origin }, output: () => output, stop: () => stop(child) };
}
