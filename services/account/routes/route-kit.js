// What every area's routes share: the error answers, the signed-in check and the user record
// a route answers with.

export const err = (status, error, message, extra = {}) => ({ status, json: { error, message, ...extra } });
export const unauthorized = () => err(401, 'unauthorized', 'Sign in required.');
export const invalid = (message) => err(400, 'invalid_request', message);
export const requireUser = (ctx) => (ctx.auth.user ? null : unauthorized());
export const userOut = (u) => ({ id: u.id, email: u.email, name: u.name, emailVerified: u.emailVerified });
