/*
 * Keeps the key in the key store and the sign-out marker in a folder in step, so that a process
 * ending between two writes leaves a state the next load can settle. A sign-out calls
 * announce_sign_out, then passes its result to finish_sign_out. load_device_key reads both records
 * and repeats the removal when a marker still condemns the held key.
 */
#include "auth/device_key_steps.h"

#include "auth/device_key_fingerprint.h"
#include "auth/signout_marker.h"

namespace ov {
namespace {

void pass(const Checkpoint& checkpoint, std::string_view step) {
  if (checkpoint) checkpoint(step);
}

}  // namespace

ov::Status store_device_key(platform::KeyStore& store, const std::filesystem::path& folder,
                                 const std::string& key, const Checkpoint& checkpoint) {
  // A marker for "whatever key is held" would also condemn the key stored now, should the
  // process end before the marker is cleared. Narrow it to the key held before.
  SignOutMarker marker = read_sign_out_marker(folder);
  if (marker_condemns_any_key(marker)) {
    auto held = store.read();
    // Nothing has been changed yet: the broad marker stays and the new key is not stored.
    if (!held) return ov::fail(held.error());
    // With no key held there is nothing left to condemn, so the marker goes instead of being
    // narrowed.
    ov::Status narrowed = held.value() ? write_sign_out_marker(folder, device_key_fingerprint(*held.value()))
                                            : remove_sign_out_marker(folder);
    if (!narrowed) return ov::fail("an earlier sign-out could not be settled (" + narrowed.error() + ")");
    pass(checkpoint, "marker-narrowed");
  }
  // If this fails after narrowing, the marker still names the earlier key, so the next load
  // removes that one.
  if (auto stored = store.store(key); !stored) return stored;
  pass(checkpoint, "key-stored");
  (void)remove_sign_out_marker(folder);  // what is left names an earlier key only
  pass(checkpoint, "marker-removed");
  return ov::done();
}

SignOutAnnounced announce_sign_out(const std::filesystem::path& folder, const std::optional<std::string>& key) {
  SignOutAnnounced out;
  ov::Status written = write_sign_out_marker(folder, key ? device_key_fingerprint(*key) : std::string(kAnyKey));
  out.marker_written = written.ok();
  // A failed write does not stop the sign-out; finish_sign_out adds this text to its error if the
  // removal fails too.
  if (!written) out.marker_error = written.error();
  return out;
}

SignOutResult finish_sign_out(platform::KeyStore& store, const std::filesystem::path& folder,
                              const SignOutAnnounced& announced, bool revoked, const Checkpoint& checkpoint) {
  SignOutResult result;
  result.revoked = revoked;
  ov::Status removed = store.remove();
  pass(checkpoint, "key-removed");
  if (removed) {
    (void)remove_sign_out_marker(folder);  // a marker left now finds no key: harmless
    result.keychain_cleared = true;
    return result;
  }
  // Removal counts as pending only with a marker on disk, because load_device_key has no other
  // sign that the key must go.
  if (announced.marker_written) {
    result.removal_pending = true;
    result.error = removed.error();
  } else {
    result.error = removed.error() + "; sign-out marker could not be saved: " + announced.marker_error;
  }
  return result;
}

DeviceKeyLoad load_device_key(platform::KeyStore& store, const std::filesystem::path& folder) {
  DeviceKeyLoad out;
  SignOutMarker marker = read_sign_out_marker(folder);
  auto held = store.read();
  if (!held) {
    // Without the key there is no fingerprint to compare, so any marker, even one naming another
    // key, is reported as pending.
    out.removal_pending = marker.state != SignOutMarker::State::absent;
    out.keychain_error = held.error();
    return out;
  }
  if (!held.value()) {
    (void)remove_sign_out_marker(folder);
    return out;
  }
  const std::string& key = *held.value();
  if (marker.state == SignOutMarker::State::absent) {
    out.key = key;
    out.signed_in = true;
    return out;
  }
  if (!marker_condemns(marker, device_key_fingerprint(key))) {
    (void)remove_sign_out_marker(folder);  // left by the sign-out of an earlier key
    out.key = key;
    out.signed_in = true;
    return out;
  }
  if (auto removed = store.remove(); !removed) {
    // The key is left out of the result, so a condemned key is not used, and the marker stays for
    // another try at the next load.
    out.removal_pending = true;
    out.keychain_error = removed.error();
    return out;
  }
  (void)remove_sign_out_marker(folder);
  return out;
}

}  // namespace ov
