// Where the workspace's live pieces that the session teardown ends register how to end
// them. Pieces that are not on the page register nothing; the teardown skips them.
//
//   import         { cancel() }                  a library import in progress
//   pairing        { end() → promise }           phone pairing
//   studio         { close() }                   the record studio
//   recorder       { phase() → "idle" | "starting" | "recording" | "saving",
//                    failure() → text, stop() }  the take being recorded or saved
//   camera         { stop() }                    the camera preview
//   bridgePreview  { end() → promise }           the camera-bridge preview

const TEARDOWN_PARTS = Object.freeze(['import', 'pairing', 'studio', 'recorder', 'camera', 'bridgePreview']);

export function createTeardownParts() {
  const parts = new Map();
  return {
    set(name, impl) {
      if (!TEARDOWN_PARTS.includes(name)) throw new TypeError(`no teardown part named ${name}`);
      if (impl == null) parts.delete(name);
      else parts.set(name, impl);
    },
    get(name) {
      return parts.get(name) || null;
    },
  };
}

// The page's own registry.
const pageParts = createTeardownParts();
export const setTeardownPart = (name, impl) => pageParts.set(name, impl);
export const teardownPart = (name) => pageParts.get(name);
