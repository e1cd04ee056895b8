// Runs node test files side by side, each in a process of its own (optionally inside a wrapper
// such as scripts/with-desktop, so each gets its own display and D-Bus session), at most
// --jobs at a time. A file's output is printed whole when it ends, so files never interleave;
// the exit status is 1 when any file failed.
//
// --first names a file that starts before the rest (repeatable): the longest files go first,
// so none of them starts last and holds up the end of the run alone.
//
// A file that has not ended within --deadline seconds (default 900; the longest file takes
// about three minutes on a loaded machine) is stopped with everything it started and fails,
// so one hung file cannot hold the whole run until CI gives up.
//
//   node scripts/run-test-files.mjs --jobs N [--wrap CMD] [--first=FILE]... [--deadline S] FILE_OR_DIR...
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

function parse(argv) {
  const o = { jobs: os.availableParallelism(), wrap: [], first: [], deadline: 900, targets: [] };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--jobs') o.jobs = Math.max(1, Number(argv[++i]) || 1);
    else if (argv[i] === '--wrap') o.wrap.push(argv[++i]);
    else if (argv[i] === '--deadline') o.deadline = Math.max(1, Number(argv[++i]) || o.deadline);
    else if (argv[i].startsWith('--first=')) o.first.push(path.normalize(argv[i].slice('--first='.length)));
    else o.targets.push(argv[i]);
  }
  return o;
}

const isTestFile = (name) => /\.test\.(m?js|cjs)$/.test(name);

function testFiles(target) {
  if (!fs.statSync(target).isDirectory()) return [target];
  return fs.readdirSync(target, { withFileTypes: true })
    .filter((e) => e.isFile() && isTestFile(e.name))
    .map((e) => path.join(target, e.name))
    .sort();
}

// Each file runs in a process group of its own, so a stop reaches what it started too.
const groups = new Set();
const stopGroup = (pid, signal) => { try { process.kill(-pid, signal); } catch { /* already gone */ } };
for (const [signal, status] of [['SIGINT', 130], ['SIGTERM', 143]]) {
  process.on(signal, () => {
    for (const pid of groups) stopGroup(pid, 'SIGTERM');
    process.exit(status);
  });
}

function runFile(file, wrap, deadline) {
  const started = Date.now();
  const argv = [...wrap, process.execPath, '--test', '--test-reporter=spec', file];
  return new Promise((resolve) => {
    const child = spawn(argv[0], argv.slice(1), { stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    groups.add(child.pid);
    let output = '';
    let late = false;
    let kill;
    const timer = setTimeout(() => {
      late = true;
      stopGroup(child.pid, 'SIGTERM');
      kill = setTimeout(() => stopGroup(child.pid, 'SIGKILL'), 10_000);
    }, deadline * 1000);
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    child.on('error', (e) => { output += String(e); });
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      clearTimeout(kill);
      groups.delete(child.pid);
      if (late) output += `\nrun-test-files: ${file} had not ended after ${deadline} s and was stopped\n`;
      resolve({ file, ok: code === 0 && !late, code: late ? 'deadline' : code ?? signal, output, seconds: (Date.now() - started) / 1000 });
    });
  });
}

async function main() {
  const { jobs, wrap, first, deadline, targets } = parse(process.argv.slice(2));
  const files = targets.flatMap(testFiles);
  const missing = first.filter((f) => !files.includes(f));
  if (missing.length) {
    process.stderr.write(`--first names no file of this run: ${missing.join(', ')}\n`);
    process.exit(2);
  }
  const queue = [...first, ...files.filter((f) => !first.includes(f))];
  const results = [];
  const worker = async () => {
    for (let file = queue.shift(); file; file = queue.shift()) {
      const r = await runFile(file, wrap, deadline);
      results.push(r);
      process.stdout.write(`${r.ok ? 'ok' : 'FAILED'} ${r.file} (${r.seconds.toFixed(1)} s)\n`);
      if (!r.ok) process.stdout.write(r.output.replace(/^/gm, '  | ') + '\n');
    }
  };
  await Promise.all(Array.from({ length: Math.min(jobs, files.length) }, worker));
  const failed = results.filter((r) => !r.ok);
  process.stdout.write(`${files.length - failed.length} of ${files.length} files passed, ${jobs} at a time\n`);
  for (const r of failed) process.stdout.write(`  failed: ${r.file} (exit ${r.code})\n`);
  process.exit(failed.length ? 1 : 0);
}

main();
