// A read-only face for state that one module owns and many read. Reads pass through to the
// owner's record; any write, deletion or new property throws, so a module that changes the
// state without the owner's named operation fails at once instead of drifting out of step.

function refuse(what, key) {
  throw new TypeError(`${what} is read-only here (${String(key)}): change it through its owner`);
}

export function readOnlyView(target, what) {
  return new Proxy(target, {
    set: (_t, key) => refuse(what, key),
    deleteProperty: (_t, key) => refuse(what, key),
    defineProperty: (_t, key) => refuse(what, key),
    setPrototypeOf: () => refuse(what, '[[Prototype]]'),
    preventExtensions: () => refuse(what, '[[Extensible]]'),
  });
}
