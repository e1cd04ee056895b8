#!/usr/bin/env node
// Runs the relay double on its own: prints its WebSocket URL as the first line of standard
// output and serves until SIGTERM/SIGINT or, with --watch-stdin, until standard input closes.
//   node tests/doubles/relay/cli.js [--port N] [--token T]... [--any-token] [--watch-stdin]
import { startRelay } from './index.js';
import { flag, runDouble } from '../lib/cli.mjs';

await runDouble({
  options: {
    '--port': { key: 'port', parse: Number },
    '--token': { key: 'tokens', many: true },
    '--any-token': flag('any'),
  },
  defaults: { port: 0, tokens: [], any: false },
  async start({ port, tokens, any }) {
    const relay = await startRelay({ port, tokens });
    if (any) relay.control.set({ acceptAnyToken: true });
    return { lines: [relay.url], close: () => relay.close() };
  },
});
