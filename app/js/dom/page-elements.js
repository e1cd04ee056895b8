// The workspace page's lookup by id and the few element handles several sections use. Loaded
// after the markup is parsed (module scripts are deferred), so the handles resolve at once.

const hasDocument = typeof document !== 'undefined';

export const $ = (id) => (hasDocument ? document.getElementById(id) : null);

export const note = $('note');
export const micLabel = $('micLabel');
export const micState = $('micState');
