// Desktop layer, the camera service: OV_LENSGATE, through which the camera panel and the
// camera-device dialog reach the built-in camera service and any other one on the network.
// The built-in service's real token never reaches the page: it holds a placeholder that the
// native side replaces. The last, optional argument of state, frame and record is the user's
// consent to send a typed token over plain http to another machine.
import { publish, pageGlobal } from './globals.js';

const withConsent = (args, plainHttp) => (plainHttp === true ? { ...args, plainHttp: true } : args);

function openCameraMenu() {
  const menu = pageGlobal('OV_CAMERA_MENU');
  if (!menu || typeof menu.open !== 'function') return Promise.reject(new Error('Camera settings are not available.'));
  return menu.open();
}

function cameraService(D) {
  return {
    bundled: () => D.invoke('lensgate_bundled', {}),
    open: openCameraMenu,
    setup: (operation, payload) => D.invoke('lensgate_setup', { operation, payload: payload === undefined ? {} : payload }),
    state: (address, token, plainHttp) => D.invoke('lensgate_state', withConsent({ address, token }, plainHttp)),
    frame: (address, token, cameraId, plainHttp) =>
      D.invoke('lensgate_frame', withConsent({ address, token, cameraId }, plainHttp)),
    record: (address, token, cameraId, start, plainHttp) =>
      D.invoke('lensgate_record', withConsent({ address, token, cameraId, start }, plainHttp)),
  };
}

export function start(D) {
  publish('OV_LENSGATE', cameraService(D));
  setTimeout(() => {
    try { window.dispatchEvent(new Event('ov:lensgate-ready')); } catch { /* no events */ }
  }, 0);
}
