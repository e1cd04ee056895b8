// The voice diagnostics ring: a rolling log of engine events in the page store, counter
// snapshots every 30 s while a session runs, and a text report of both. Nothing here is
// sent anywhere.
//
// DOM-free: the page supplies the store, the clock, timers and a view of the engines.

export const DIAG_KEY = 'kv_diag_log';
const DIAG_MAX = 400;
const DIAG_WRITE_MS = 500;
const SNAPSHOT_MS = 30000;
const REPORT_ENTRIES = 80;
const REPORT_CLOSES = 12;
const REPORT_DENIALS = 5;

function hms(ms) {
  const d = new Date(ms);
  return Number.isFinite(d.getTime()) ? d.toISOString().slice(11, 19) : '??:??:??';
}

function detailText(d) {
  if (typeof d === 'string') return d;
  try {
    const json = JSON.stringify(d);
    return json === undefined ? String(d) : json;
  } catch {
    return String(d);
  }
}

function count(v) {
  return Array.isArray(v) ? v.length : Number(v) || 0;
}

// `engines()` answers {label, running, graph (a capture graph exists), cloudLive,
// recognition (a recogniser exists), srStats, proStats}.
export function createDiagRing(options = {}) {
  const store = options.store;
  const now = options.now || (() => Date.now());
  const timers = {
    setTimeout: options.setTimeout || ((fn, ms) => setTimeout(fn, ms)),
    clearTimeout: options.clearTimeout || ((id) => clearTimeout(id)),
    setInterval: options.setInterval || ((fn, ms) => setInterval(fn, ms)),
    clearInterval: options.clearInterval || ((id) => clearInterval(id)),
  };
  const engines = options.engines || (() => ({}));
  const version = options.version || (() => undefined);

  const saved = store ? store.get(DIAG_KEY, []) : [];
  let diagLog = Array.isArray(saved) ? saved.slice(-DIAG_MAX) : [];
  let writeTimer = null;
  let snapshotTimer = null;

  function write() {
    if (writeTimer !== null) {
      timers.clearTimeout(writeTimer);
      writeTimer = null;
    }
    // A store that cannot hold the ring loses only persistence.
    if (store) store.set(DIAG_KEY, diagLog);
  }

  function diagEvent(kind, detail) {
    const entry = { t: now(), kind: String(kind) };
    if (detail !== undefined) entry.d = detail;
    diagLog.push(entry);
    if (diagLog.length > DIAG_MAX) diagLog.splice(0, diagLog.length - DIAG_MAX);
    if (writeTimer !== null) timers.clearTimeout(writeTimer);
    writeTimer = timers.setTimeout(() => {
      writeTimer = null;
      write();
    }, DIAG_WRITE_MS);
  }

  function snapshot() {
    const e = engines();
    const sr = e.srStats;
    const cloud = e.proStats;
    diagEvent('snapshot', {
      label: e.label || '',
      sr: sr ? { r: sr.results, e: sr.ends, rs: sr.restarts, wd: sr.watchdogFired, nr: sr.networkRun } : null,
      pro: cloud
        ? { e: cloud.engine, c: count(cloud.closes), ra: cloud.reconnectAttempts, rr: cloud.relayReconnecting, d: count(cloud.denied) }
        : null,
    });
  }

  function stopSnapshots() {
    if (snapshotTimer !== null) timers.clearInterval(snapshotTimer);
    snapshotTimer = null;
  }

  function sessionStart() {
    const e = engines();
    diagEvent('session-start', e.graph ? (e.cloudLive ? 'pro' : 'other') : 'basic');
    stopSnapshots();
    snapshotTimer = timers.setInterval(snapshot, SNAPSHOT_MS);
  }

  function sessionEnd() {
    stopSnapshots();
    diagEvent('session-end', engines().label || '');
    write();
  }

  function clear() {
    diagLog = [];
    write();
  }

  function diagReport() {
    const t = now();
    const e = engines();
    const age = (from) => `${Math.round((t - from) / 1000)}s`;
    const ver = version();
    const lines = [`Orlavoce ${ver == null || ver === '' ? '?' : ver} diagnostics · ${new Date(t).toISOString()}`];
    const engine = e.graph ? (e.cloudLive ? 'sorrindel-pro' : 'other') : e.recognition ? 'basic' : 'none';
    lines.push(`engine ${engine} · running ${Boolean(e.running)} · label "${e.label || ''}"`);
    const sr = e.srStats;
    if (sr) {
      let line = `BASIC: up ${age(sr.startedAt)} · results ${sr.results} · ends ${sr.ends}` +
        ` · auto-restarts ${sr.autoRestarts} · forced restarts ${sr.restarts}`;
      if (sr.lastRestart) line += ` (last: ${sr.lastRestart})`;
      line += ` · watchdog ${sr.watchdogFired} · on-air-while-dead ${sr.onAirWhileDead}` +
        ` · dead ${sr.dead ? hms(sr.dead) : 'no'} · errors ${JSON.stringify(sr.errors || {})}`;
      if (sr.unknown && sr.unknown.length) line += ` · unknown ${sr.unknown.join(',')}`;
      lines.push(line);
    }
    const cloud = e.proStats;
    if (cloud) {
      const ageOr = (v) => (v ? age(v) : 'none');
      lines.push(`PRO (${cloud.engine}): up ${age(cloud.startedAt)} · opens ${cloud.opens} · closes ${count(cloud.closes)}` +
        ` · rotations ${cloud.rotations} · relay-reconnecting ${cloud.relayReconnecting}` +
        ` · relay-reconnected ${cloud.relayReconnected} · reconnect attempts ${cloud.reconnectAttempts}` +
        ` · reconnected ${cloud.reconnected} · denied ${count(cloud.denied)} · transcripts ${cloud.results}` +
        ` · confirmed updates ${cloud.confirmedUpdates} · held updates ${cloud.heldUpdates}` +
        ` · corrected retries ${cloud.correctedRetries} · last transcript ${ageOr(cloud.lastResultAt)}` +
        ` · last progress ${ageOr(cloud.lastProgressAt)}`);
      for (const c of (cloud.closes || []).slice(-REPORT_CLOSES)) {
        let line = `  close ${hms(c.at)} code ${c.code}`;
        if (c.reason) line += ` "${c.reason}"`;
        if (c.clean) line += ' clean';
        line += c.live ? ' LIVE' : ' (stopped/rotated)';
        lines.push(line);
      }
      for (const d of (cloud.denied || []).slice(-REPORT_DENIALS)) {
        lines.push(`  denied ${hms(d.at)} code ${d.code}${d.reason ? ` "${d.reason}"` : ''}`);
      }
    }
    lines.push(`LOG (last ${REPORT_ENTRIES} of ${diagLog.length}):`);
    for (const entry of diagLog.slice(-REPORT_ENTRIES)) {
      lines.push(`  ${hms(entry.t)} ${entry.kind}${'d' in entry ? ` ${detailText(entry.d)}` : ''}`);
    }
    return lines.join('\n');
  }

  return {
    get diagLog() { return diagLog; },
    diagEvent,
    sessionStart,
    sessionEnd,
    diagReport,
    clear,
    flush: write,
  };
}
