// One HTTP request to the account service for its benchmarks: a JSON body (or raw bytes), the
// device key when given; answers { status, json } or { status: 0, error } and never throws.
import http from 'node:http';

export function request(url, method, p, { key, body, raw, agent = false, timeoutMs = 10_000 } = {}) {
  const payload = raw ?? (body === undefined ? null : Buffer.from(JSON.stringify(body)));
  const headers = { host: url.host };
  if (key) headers.authorization = `Bearer ${key}`;
  if (payload) Object.assign(headers, { 'content-type': 'application/json', 'content-length': payload.length });
  return new Promise((resolve) => {
    const req = http.request({ host: url.hostname, port: url.port, path: p, method, headers, agent, timeout: timeoutMs }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        let json = null;
        try { json = JSON.parse(Buffer.concat(chunks)); } catch { /* not JSON */ }
        resolve({ status: res.statusCode, json });
      });
    });
    req.on('timeout', () => req.destroy(new Error('timeout')));
    req.on('error', (e) => resolve({ status: 0, error: e.code || e.message }));
    req.end(payload);
  });
}
