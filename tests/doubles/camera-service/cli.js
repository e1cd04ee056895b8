#!/usr/bin/env node
// Runs the camera-service double on its own.
//   node tests/doubles/camera-service/cli.js [--port N] [--token T] [--no-token] [--readiness]
//        [--sony VALUE] [--watch-stdin] [--info-file PATH]
// Without --readiness it prints its URL as the first line of standard output; with it, the
// built-in service's readiness line {"address", "token", "sony"} (after a log line, as a real
// service may print). --watch-stdin: stop when standard input closes. --info-file (or the
// environment's CAMERA_DOUBLE_INFO) receives {url, token, pid} as JSON, for tests that start the
// double as the program's built-in runtime. Other words (the data folder a launcher passes on)
// are ignored.
import { writeFileSync } from 'node:fs';
import { startCameraService } from './index.js';
import { flag, runDouble } from '../lib/cli.mjs';

await runDouble({
  options: {
    '--port': { key: 'port', parse: Number },
    '--token': { key: 'token' },
    '--no-token': flag('token', ''),
    '--readiness': flag('readiness'),
    '--sony': { key: 'sony', parse: JSON.parse },
    '--info-file': { key: 'infoFile' },
  },
  defaults: { port: 0, token: 'double-token', readiness: false, infoFile: process.env.CAMERA_DOUBLE_INFO || '' },
  positional: true,
  async start({ port, token, readiness, sony, infoFile }) {
    const svc = await startCameraService({ port, token });
    if (infoFile) writeFileSync(infoFile, JSON.stringify({ url: svc.url, token, pid: process.pid }));
    let lines = [svc.url];
    if (readiness) {
      const line = { address: svc.url, token };
      if (sony !== undefined) line.sony = sony;
      lines = ['camera double starting', JSON.stringify(line)];
    }
    return { lines, close: () => svc.close() };
  },
});
