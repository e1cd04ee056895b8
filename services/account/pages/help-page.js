// The help page: the user-facing sections of the program's README, as plain HTML.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { escapeHtml, html, raw } from './html.js';

const README = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../README.md');
// The sections a person using the program needs; building and testing it are left out.
const SECTIONS = ['Accounts', 'Diagnostics and self-tests', 'Updates', 'What it does not do on Linux'];

const inline = (text) => escapeHtml(text).replace(/`([^`]+)`/g, '<code>$1</code>');

// Headings, paragraphs, lists and code blocks: what the README uses.
export function markdownToHtml(md) {
  const out = [];
  let para = [];
  let list = null;
  let code = null;
  const flush = () => {
    if (para.length) out.push(`<p>${inline(para.join(' '))}</p>`);
    para = [];
    if (list) out.push(`<ul>${list.map((li) => `<li>${inline(li)}</li>`).join('')}</ul>`);
    list = null;
  };
  for (const line of md.split('\n')) {
    if (code) {
      if (line.startsWith('```')) {
        out.push(`<pre>${escapeHtml(code.join('\n'))}</pre>`);
        code = null;
      } else code.push(line);
      continue;
    }
    if (line.startsWith('```')) {
      flush();
      code = [];
    } else if (/^#{1,6} /.test(line)) {
      flush();
      const level = Math.min(3, line.indexOf(' ') + 0);
      out.push(`<h${level}>${inline(line.replace(/^#+ /, ''))}</h${level}>`);
    } else if (/^- /.test(line)) {
      if (para.length) flush();
      list ??= [];
      list.push(line.slice(2));
    } else if (list && /^\s+\S/.test(line)) {
      list[list.length - 1] += ' ' + line.trim();
    } else if (!line.trim()) flush();
    else para.push(line.trim());
  }
  flush();
  return out.join('\n');
}

// The README's opening and the chosen sections, each under its own heading.
export function helpSections(md) {
  const parts = md.split(/^(?=#{2,3} )/m);
  const intro = parts[0].replace(/^# .*\n/, '');
  const chosen = parts.filter((p) => SECTIONS.includes(p.split('\n')[0].replace(/^#+ /, '').trim()));
  return [intro, ...chosen.map((p) => p.replace(/^#{2,3} /, '## '))].join('\n');
}

let cached = null;

export function helpBody() {
  if (!cached) {
    let md;
    try {
      md = fs.readFileSync(README, 'utf8');
    } catch {
      md = 'The help text could not be read on this computer.';
    }
    cached = raw(markdownToHtml(helpSections(md)));
  }
  return html`<h1>Orlavoce help</h1>${cached}`;
}
