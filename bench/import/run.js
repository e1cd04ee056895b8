// Document import cost in headless Chromium: Word and PDF documents of 10, 100 and 1,000
// pages (made here), from the file pick to the listed script, with the page's peak JS heap,
// against importing the same words as a plain-text file in the same run. Prints figures
// and the ratios; documents past the import limits print the limit's message instead.
//
//   node bench/import/run.js

import { launchBrowser } from '../../tests/browser/lib/browser.mjs';
import { startStaticServer } from '../../tests/browser/lib/server.mjs';
import { distinctWords } from '../../tests/browser/reader/helpers.mjs';
import { docxFile, pdfFile } from '../../tests/page/import/document-fixtures.js';

const LINES_PER_PAGE = 40;
const WORDS_PER_LINE = 10;

function pagesOfText(pages) {
  const words = distinctWords(2000);
  let k = 0;
  return Array.from({ length: pages }, () => Array.from({ length: LINES_PER_PAGE }, () => {
    const line = [];
    for (let w = 0; w < WORDS_PER_LINE; w++) line.push(words[k++ % words.length]);
    return line.join(' ');
  }));
}

async function importOnce(browser, server, name, bytes, mimeType) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(server.url + '/index.html?kv_dev=1');
  await page.waitForFunction(() => Boolean(window.__KV_TEST__ && window.__KV_TEST__.lib));
  await page.evaluate(() => window.__KV_TEST__.lib.libAccount.signedOut());
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  let peak = 0;
  let sampling = true;
  const sample = (async () => {
    while (sampling) {
      const { metrics } = await cdp.send('Performance.getMetrics');
      peak = Math.max(peak, metrics.find((m) => m.name === 'JSHeapUsedSize').value);
      await new Promise((r) => setTimeout(r, 25));
    }
  })();
  const t0 = Date.now();
  await page.setInputFiles('#fileInput', { name, mimeType, buffer: Buffer.from(bytes) });
  await page.waitForFunction(() => /^(Added|Could not)/.test(document.getElementById('note').textContent.trim()), null, { timeout: 60000 });
  const ms = Date.now() - t0;
  sampling = false;
  await sample;
  const note = await page.textContent('#note');
  await context.close();
  return { ms, peakMiB: peak / (1024 * 1024), failed: note.startsWith('Added') ? null : note.replace(/^Could not add:\s*/, '') };
}

const browser = await launchBrowser();
const server = await startStaticServer({ api: (req, res) => res.writeHead(401).end('{}') });
try {
  for (const pages of [10, 100, 1000]) {
    const text = pagesOfText(pages);
    const plain = text.map((p) => p.join('\n')).join('\n\n');
    const base = await importOnce(browser, server, 'doc.txt', plain, 'text/plain');
    const docx = await importOnce(browser, server, 'doc.docx', docxFile(text.flat()), 'application/octet-stream');
    const pdf = await importOnce(browser, server, 'doc.pdf', pdfFile(text.map((lines) => lines.map((t, i) => ({ y: 760 - i * 18, text: t })))), 'application/pdf');
    const line = (label, r) => (r.failed
      ? `  ${label.padEnd(5)} refused after ${r.ms} ms: ${r.failed.trim()}`
      : `  ${label.padEnd(5)} ${String(r.ms).padStart(6)} ms  peak heap ${r.peakMiB.toFixed(1)} MiB  ×${(r.ms / Math.max(1, base.ms)).toFixed(1)} of text`);
    console.log(`${pages} pages (${pages * LINES_PER_PAGE * WORDS_PER_LINE} words)`);
    console.log(line('text', base));
    console.log(line('docx', docx));
    console.log(line('pdf', pdf));
  }
} finally {
  await browser.close();
  await server.close();
}
