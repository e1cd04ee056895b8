// The content-policy probe: an inline handler, a script link and a fetch to a foreign host
// are tried; the log says whether any of them ran and how many violations were reported.
import { afterLoad, writer } from './kit.js';
import { pageGlobal } from '../globals.js';

function hostileBox(nativeFetch) {
  const box = document.createElement('div');
  const img = document.createElement('img');
  // Assembled at run time, so this file holds no inline handler markup.
  img.setAttribute(['on', 'error'].join(''), 'window.__cspPwned=1');
  img.setAttribute('src', '');
  box.appendChild(img);
  const link = document.createElement('a');
  link.id = 'kv-csp-jl';
  link.setAttribute('href', ['java', 'script:'].join('') + 'window.__cspPwned=2');
  link.textContent = 'csp';
  box.appendChild(link);
  (document.body || document.documentElement).appendChild(box);
  try { link.click(); } catch { /* refused */ }
  try {
    const f = nativeFetch ? nativeFetch('https://csp-probe.invalid/x') : null;
    if (f && typeof f.catch === 'function') f.catch(() => {});
  } catch { /* refused */ }
  return box;
}

export function cspProbe(D, env) {
  const { nativeFetch } = env;
  const say = writer(env, '[csp-probe] ');
  afterLoad(() => {
    setTimeout(() => {
      const box = hostileBox(nativeFetch);
      setTimeout(() => {
        const count = typeof env.violationCount === 'function' ? env.violationCount() : 0;
        say('executed=' + (pageGlobal('__cspPwned') || 0) + ' violations=' + count);
        if (box.parentNode) box.parentNode.removeChild(box);
      }, 1500);
    }, 3000);
  });
}
