#!/usr/bin/env node
// Runs the update-feed double on its own: prints its URL as the first line of standard output
// and serves until it gets SIGTERM/SIGINT or (with --watch-stdin) its standard input closes.
//   node tests/doubles/update-feed/cli.js [--port N] [--watch-stdin] [--publish VERSION]
// Control it over HTTP under /__control/ (see README.md).
import { startUpdateFeed } from './index.js';
import { runDouble } from '../lib/cli.mjs';

await runDouble({
  options: {
    '--port': { key: 'port', parse: Number },
    '--publish': { key: 'publishVersion' },
  },
  defaults: { port: 0 },
  async start({ port, publishVersion }) {
    const feed = await startUpdateFeed({ port });
    if (publishVersion) feed.publish({ version: publishVersion });
    return { lines: [feed.url], close: () => feed.close() };
  },
});
