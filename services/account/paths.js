// Where the local services keep their files: the XDG data and state folders, then the
// program's identifier (config/app.json, the one place for it).
import { readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const APP = JSON.parse(readFileSync(new URL('../../config/app.json', import.meta.url), 'utf8')).identifier;

function xdg(envName, fallback) {
  const v = process.env[envName];
  return v && path.isAbsolute(v) ? v : path.join(os.homedir(), fallback);
}

export const dataFolder = () => path.join(xdg('XDG_DATA_HOME', '.local/share'), APP);
export const stateFolder = () => path.join(xdg('XDG_STATE_HOME', '.local/state'), APP);
export const accountFile = (data = dataFolder()) => path.join(data, 'services', 'account.json');
export const voiceTokenKeyFile = (data = dataFolder()) =>
  process.env.OV_VOICE_TOKEN_KEY_FILE || path.join(data, 'services', 'voice-token.key');
