// What every test double's cli.js shares: reading its arguments, printing what the caller waits
// for (its URL, or a readiness line) and serving until SIGTERM or SIGINT or, with --watch-stdin,
// until standard input closes. An unknown argument stops it with exit code 2.
//
// `options` maps each argument to { key, parse, many } (takes a value; `many` collects every one)
// or { key, value } (a flag that sets key to value, true by default). `start(opts)` starts the
// double and answers { lines: what to print, close() }.
export async function runDouble({ options = {}, defaults = {}, positional = false, start }) {
  const args = process.argv.slice(2);
  const opts = { ...defaults };
  let watchStdin = false;
  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    const o = options[arg];
    if (arg === '--watch-stdin') {
      watchStdin = true;
    } else if (o && 'value' in o) {
      opts[o.key] = o.value;
    } else if (o) {
      const v = (o.parse || String)(args[++i]);
      if (o.many) opts[o.key] = [...(opts[o.key] || []), v];
      else opts[o.key] = v;
    } else if (!(positional && !arg.startsWith('--'))) {
      console.error(`unknown argument ${arg}`);
      process.exit(2);
    }
  }

  const { lines, close } = await start(opts);
  let stopping = false;
  async function stop() {
    if (stopping) return;
    stopping = true;
    await close();
    process.exit(0);
  }
  if (watchStdin) process.stdin.on('end', () => stop()).resume();
  for (const line of lines) process.stdout.write(line + '\n');
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

export const flag = (key, value = true) => ({ key, value });
