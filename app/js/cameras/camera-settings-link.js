// How the camera-device dialog and the desktop layer's menu open the camera settings dialog:
// the bridge panel registers its opener once it is on the page; until then opening does nothing.
import { publishForHost } from '../shell/desktop-host.js';

let opener = null;

export function setCameraSettingsOpener(fn) {
  opener = fn;
  publishForHost('OV_OPEN_CAMERA_SETTINGS', fn);
}

export function openCameraSettings() {
  if (typeof opener === 'function') opener();
}
