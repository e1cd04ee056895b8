// Desktop layer, the camera service: OV_LENSGATE, through which the camera panel and the
// camera-device dialog reach the built-in camera service and any other one on the network.
// The built-in service's real token never reaches the page: it holds a placeholder that the
// native side replaces. The last, optional argument of state, frame and record is the user's
// consent to send a typed token over plain http to another machine.
import { publish, pageGlobal } from './globals.js';

export function install(D) {

  function consent(plainHttp) {
    return plainHttp === true ? { plainHttp: true } : {};
  }
  function withConsent(args, plainHttp) {
    var extra = consent(plainHttp);
    for (var k in extra) args[k] = extra[k];
    return args;
  }

  publish('OV_LENSGATE', {
    bundled: function () { return D.invoke('lensgate_bundled', {}); },
    open: function () {
      var menu = pageGlobal('OV_CAMERA_MENU');
      if (!menu || typeof menu.open !== 'function') return Promise.reject(new Error('Camera settings are not available.'));
      return menu.open();
    },
    setup: function (operation, payload) {
      return D.invoke('lensgate_setup', { operation: operation, payload: payload === undefined ? {} : payload });
    },
    state: function (address, token, plainHttp) {
      return D.invoke('lensgate_state', withConsent({ address: address, token: token }, plainHttp));
    },
    frame: function (address, token, cameraId, plainHttp) {
      return D.invoke('lensgate_frame', withConsent({ address: address, token: token, cameraId: cameraId }, plainHttp));
    },
    record: function (address, token, cameraId, start, plainHttp) {
      return D.invoke('lensgate_record', withConsent({ address: address, token: token, cameraId: cameraId, start: start }, plainHttp));
    },
  });
  setTimeout(function () {
    try { window.dispatchEvent(new Event('ov:lensgate-ready')); } catch (e) { /* no events */ }
  }, 0);
  D.sections.push('lensgate');
}
