// Starts the real desktop binary (test build) with private folders and talks to its test
// control socket: evaluate script in a window, read window state, close or move windows.
import { after } from 'node:test';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { tempFolder } from '../../lib/temp-folders.mjs';
import { DEADLINE_MS, sleep } from '../../lib/wait.mjs';
import { homeEnv } from './private-home.mjs';

const TOP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const BINARY = process.env.OV_TEST_BINARY || path.join(TOP, 'build-test', 'orlavoce');

// Every program a test file started is stopped once the file's tests are done, also one a failed
// test never got to quit (a start whose page did not load in time, say): a program left running
// holds the test process open, and the file would never end.
const running = new Set();
after(() => Promise.all([...running].map((app) => app.quit())));

// A `home` the caller passes stays the caller's; one made here goes when the test process ends.
export async function launchApp({ args = [], env = {}, home } = {}) {
  const dir = home || tempFolder('ov-desktop-');
  const control = path.join(dir, 'control.sock');
  const openerLog = path.join(dir, 'opener.log');
  const child = spawn(BINARY, args, {
    env: {
      ...process.env,
      ...homeEnv(dir),
      OV_TEST_CONTROL: control,
      OV_TEST_OPENER_LOG: openerLog,
      ...env,
    },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => { stdout += d; });
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));

  let socket;
  const startBy = Date.now() + 60_000;
  while (!socket && Date.now() < startBy) {
    if (child.exitCode !== null) break;
    if (fs.existsSync(control)) {
      socket = await new Promise((resolve) => {
        const s = net.createConnection(control);
        s.once('connect', () => resolve(s));
        s.once('error', () => resolve(null));
      });
    }
    if (!socket) await sleep(50);
  }
  if (!socket) {
    if (child.exitCode === null) child.kill('SIGKILL');
    await exited;
    throw new Error(`desktop binary did not start\n${stderr}`);
  }

  let nextId = 1;
  const pending = new Map();
  let buffer = '';
  socket.on('data', (d) => {
    buffer += d;
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl);
      buffer = buffer.slice(nl + 1);
      const msg = JSON.parse(line);
      const p = pending.get(msg.id);
      if (p) {
        pending.delete(msg.id);
        msg.ok ? p.resolve(msg.value) : p.reject(new Error(msg.error));
      }
    }
  });

  // A program that has gone answers no more: what was asked fails rather than waits for ever.
  let closed = false;
  socket.on('close', () => {
    closed = true;
    for (const p of pending.values()) p.reject(new Error('the program is no longer running'));
    pending.clear();
  });

  // Every question has a deadline: one the program never answers fails the test that asked,
  // with the question in the message, instead of holding the whole run.
  const request = (op, fields = {}, { deadline = 180_000 } = {}) =>
    new Promise((resolve, reject) => {
      if (closed) return reject(new Error('the program is no longer running'));
      const id = nextId++;
      const timer = setTimeout(() => {
        pending.delete(id);
        reject(new Error(`no answer to ${op} ${JSON.stringify(fields).slice(0, 160)} within ${deadline / 1000} s`));
      }, deadline);
      const settle = (fn) => (v) => { clearTimeout(timer); fn(v); };
      pending.set(id, { resolve: settle(resolve), reject: settle(reject) });
      socket.write(JSON.stringify({ id, op, ...fields }) + '\n');
    });

  const app = {
    dir,
    child,
    exited,
    get stdout() { return stdout; },
    get stderr() { return stderr; },
    request,
    window: (window = 'main') => request('window', { window }),
    // Runs `js` as the body of an async function in the window and answers its result.
    eval: (js, window = 'main', options) => request('eval', { window, js }, options),
    // Calls a command as the page in `window` does: { value } or { error } (a refusal's text;
    // an error object as its message).
    call: (cmd, args, window = 'main') => request('eval', {
      window,
      js: `try { return { value: await window.__OVHOST__.core.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})}) }; }
           catch (e) { return { error: e instanceof Error ? String(e) : e }; }`,
    }),
    close: (window = 'main') => request('close', { window }),
    move: (window, x, y) => request('move', { window, x, y }),
    openerLog: () => (fs.existsSync(openerLog) ? fs.readFileSync(openerLog, 'utf8').split('\n').filter(Boolean) : []),
    // Asks `fn` until it answers truthy. An ask that has not answered when the time is up counts
    // as not met: a script run into a page that is being replaced can go unanswered.
    async waitFor(fn, { timeout = DEADLINE_MS, interval = 50 } = {}) {
      const end = Date.now() + timeout;
      let last;
      while (Date.now() < end) {
        let timer;
        const unanswered = new Promise((resolve) => {
          timer = setTimeout(() => resolve(new Error('an ask went unanswered')), Math.max(0, end - Date.now()));
        });
        try {
          last = await Promise.race([fn(), unanswered]);
          if (last && !(last instanceof Error)) return last;
        } catch (e) { last = e; } finally { clearTimeout(timer); }
        await sleep(interval);
      }
      throw new Error(`condition not met: ${last instanceof Error ? last.message : JSON.stringify(last)}`);
    },
    // Waits until the window manager has handled what was asked of it so far: it handles a
    // move asked now after those, so once the move shows, earlier focus changes have arrived.
    async wmSettled(window) {
      const w = await app.window(window);
      const x = w.x + 1;
      await app.move(window, x, w.y);
      await app.waitFor(async () => (await app.window(window)).x === x);
    },
    // Waits until the page in `window` has loaded and the framework global is there. A start
    // (the web process, then a page of some 180 files) takes far longer than a condition on a
    // busy machine: on six loaded CPUs a restart's first load took over 15 s.
    async ready(window = 'main') {
      await app.waitFor(() => app.eval('return document.readyState === "complete" && !!window.__OVHOST__', window), { timeout: 60_000 });
    },
    async quit() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
      socket.destroy();
    },
  };
  running.add(app);
  exited.then(() => running.delete(app));
  return app;
}
