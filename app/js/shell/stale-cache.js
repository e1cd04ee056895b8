// A web build of the same pages may have left a service worker and caches in this web view's
// storage; they would serve old files. Once, as the page starts: answer the retiring worker
// (so it does not reload a page that may be recording), unregister every worker of the origin
// and delete every cache. Each step ignores its own failure.

export const RETIRE_MESSAGE = 'orlavoce-sw-retire';

export async function removeStaleCaches({ serviceWorker = globalThis.navigator?.serviceWorker, caches = globalThis.caches } = {}) {
  if (serviceWorker) {
    try {
      serviceWorker.addEventListener('message', (ev) => {
        const port = ev && ev.ports && ev.ports[0];
        if (!port || !ev.data || ev.data.type !== RETIRE_MESSAGE) return;
        try {
          port.postMessage({ current: true });
        } catch {
          // the worker went away
        }
      });
      if (typeof serviceWorker.startMessages === 'function') serviceWorker.startMessages();
    } catch {
      // no messages from workers here
    }
    try {
      const registrations = await serviceWorker.getRegistrations();
      await Promise.all(registrations.map((r) => Promise.resolve().then(() => r.unregister()).catch(() => false)));
    } catch {
      // nothing to unregister
    }
  }
  if (caches) {
    try {
      const names = await caches.keys();
      await Promise.all(names.map((n) => Promise.resolve().then(() => caches.delete(n)).catch(() => false)));
    } catch {
      // no cache storage
    }
  }
}
