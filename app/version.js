// Generated from the package version at build time.
window.KV_VERSION = "1.5.15";
window.KV_CHANNEL = "beta";
