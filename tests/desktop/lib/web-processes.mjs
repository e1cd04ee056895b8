// The processes a program started, found in /proc: all of them below it, or its web processes.
import fs from 'node:fs';

/** The process and every process below it. */
export function descendants(root) {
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
  const all = [];
  const stack = [root];
  while (stack.length) {
    const p = stack.pop();
    all.push(p);
    for (const c of children.get(p) || []) stack.push(c);
  }
  return all;
}

/** Every WebKitWebProcess below the process. */
export function webProcesses(root) {
  return descendants(root).slice(1).filter((p) => {
    try {
      return fs.readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces');
    } catch {
      return false; // gone
    }
  });
}
