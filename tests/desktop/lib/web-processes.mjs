// The web processes a program started: every WebKitWebProcess below its process, found in /proc.
import fs from 'node:fs';

export function webProcesses(root) {
  const children = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch { /* gone */ }
  }
  const out = [];
  const stack = [...(children.get(root) || [])];
  while (stack.length) {
    const p = stack.pop();
    try {
      if (fs.readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces')) out.push(p);
    } catch { /* gone */ }
    for (const c of children.get(p) || []) stack.push(c);
  }
  return out;
}
