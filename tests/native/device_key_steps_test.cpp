/*
 * Checks how a device key and a sign-out marker file stay consistent through loading, signing out
 * and signing in. The marker records that a key is to be removed, either one key by its
 * fingerprint or any key by "*", and a later load carries out the removal. Each case uses a fake
 * key store, which can be told to fail, and a temporary folder for signed-out.json. Interrupted
 * runs are imitated by throwing at a named checkpoint and then loading again from the same store
 * and folder.
 */
#include "auth/device_key_fingerprint.h"
#include "auth/device_key_steps.h"
#include "auth/signout_marker.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

using ov::platform::FakeKeyStore;
using ovtest::TempFolder;

namespace {

struct Crash {};  // thrown at a checkpoint: the process "ends" there
// Captures step by value because the returned function outlives the parameter. Other checkpoints
// pass through; a step name that is not announced would throw nothing and make EXPECT_THROW fail.
ov::Checkpoint crash_at(std::string step) {
  return [step](std::string_view at) {
    if (at == step) throw Crash{};
  };
}

// key is a fingerprint or "*", not the device key itself.
std::string marker_with(const std::string& key) { return ov::sign_out_marker_text(1, key); }

TEST(LoadDeviceKey, EveryCaseOfKeyStoreAndMarker) {
  const std::string fp = ov::device_key_fingerprint("dk_held");
  std::string upper = fp;
  // The cast to unsigned char is required: toupper is undefined for negative char values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  enum Store { fails, empty, holds, holds_but_delete_fails };
  struct Case {
    const char* name;
    Store store;
    std::optional<std::string> marker;
    // In every row pending equals marker_left: the marker stays exactly while a removal is still
    // owed. A failed read without a marker is an error but owes nothing.
    bool signed_in, pending, error, key_left, marker_left;
  };
  // A marker that cannot be understood counts against whatever key is held, so junk, a non-string
  // key and a fingerprint one digit short all remove it, just as "*" does. A well-formed
  // fingerprint that does not match, including the upper-case one, is stale: the key stays and the
  // marker is deleted.
  const Case cases[] = {
      {"read fails, no marker", fails, std::nullopt, false, false, true, true, false},
      {"read fails, marker", fails, marker_with("*"), false, true, true, true, true},
      {"read fails, unreadable marker", fails, "junk", false, true, true, true, true},
      {"no item, no marker", empty, std::nullopt, false, false, false, false, false},
      {"no item, marker", empty, marker_with(fp), false, false, false, false, false},
      {"key, no marker", holds, std::nullopt, true, false, false, true, false},
      {"key, any-key marker", holds, marker_with("*"), false, false, false, false, false},
      {"key, its own fingerprint", holds, marker_with(fp), false, false, false, false, false},
      {"key, unreadable marker", holds, "{\"key\":5}", false, false, false, false, false},
      {"key, 63 digits", holds, marker_with(fp.substr(1)), false, false, false, false, false},
      {"key, upper-case fingerprint is stale", holds, marker_with(upper), true, false, false, true, false},
      {"key, an earlier key's marker", holds, marker_with(ov::device_key_fingerprint("dk_old")), true, false, false,
       true, false},
      {"key, delete fails", holds_but_delete_fails, marker_with("*"), false, true, true, true, true},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    FakeKeyStore store;
    if (c.store != empty && c.store != fails) store.put("dk_held");
    if (c.store == fails) {
      // The key is put in before reads are made to fail, so the row can check that an unreadable
      // key is left in place.
      store.put("dk_held");
      store.fail_read("keyring is locked");
    }
    if (c.store == holds_but_delete_fails) store.fail_remove("cannot delete");
    if (c.marker) dir.write("signed-out.json", *c.marker);

    ov::DeviceKeyLoad load = ov::load_device_key(store, dir.path());
    EXPECT_EQ(load.signed_in, c.signed_in) << c.name;
    EXPECT_EQ(load.key.has_value(), c.signed_in) << c.name;
    if (c.signed_in) {
      EXPECT_EQ(load.key, "dk_held") << c.name;
    }
    EXPECT_EQ(load.removal_pending, c.pending) << c.name;
    EXPECT_EQ(load.keychain_error.has_value(), c.error) << c.name;
    EXPECT_EQ(store.held().has_value(), c.key_left) << c.name;
    EXPECT_EQ(dir.has("signed-out.json"), c.marker_left) << c.name;
  }
}

TEST(SignOutSteps, ResultByKeyStoreAndMarker) {
  struct Case {
    const char* name;
    bool folder_ok, delete_ok;
    bool cleared, pending;
    std::optional<std::string> error;
  };
  // In the "neither" row the key stays but pending is false, because without a marker no later
  // load would know to remove it. A deletion that succeeds makes up for a missing marker, so the
  // last row reports no error.
  const Case cases[] = {
      {"all well", true, true, true, false, std::nullopt},
      {"marker but no deletion", true, false, false, true, "cannot delete"},
      {"neither", false, false, false, false, "cannot delete; sign-out marker could not be saved: "},
      {"deletion without marker", false, true, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    dir.write("blocker", "a file where the folder should be");
    // A folder beneath a regular file cannot be created, so writing the marker fails with a real
    // file system error.
    auto folder = c.folder_ok ? dir.path() / "data" : dir.path() / "blocker" / "data";
    FakeKeyStore store;
    store.put("dk_held");
    if (!c.delete_ok) store.fail_remove("cannot delete");

    // The sign-out is announced before the key is deleted, so an ending in between leaves a marker
    // for the next load. The result is handed to finish_sign_out, which needs to know whether the
    // marker was written.
    ov::SignOutAnnounced announced = ov::announce_sign_out(folder, std::string("dk_held"));
    EXPECT_EQ(announced.marker_written, c.folder_ok) << c.name;
    if (c.folder_ok) {
      EXPECT_EQ(ov::read_sign_out_marker(folder).key, ov::device_key_fingerprint("dk_held")) << c.name;
    }
    ov::SignOutResult r = ov::finish_sign_out(store, folder, announced, true, {});
    EXPECT_TRUE(r.revoked) << c.name << ": carried as given";
    EXPECT_EQ(r.keychain_cleared, c.cleared) << c.name;
    EXPECT_EQ(r.removal_pending, c.pending) << c.name;
    ASSERT_EQ(r.error.has_value(), c.error.has_value()) << c.name;
    if (c.error) {
      // rfind from position 0 is a prefix test; the text after the last colon comes from the
      // system and varies.
      EXPECT_EQ(r.error->rfind(*c.error, 0), 0u) << c.name << ": " << *r.error;
    }
    // Once the key is gone the marker is removed too, so only the "marker but no deletion" row
    // still has the file.
    EXPECT_EQ(std::filesystem::exists(folder / "signed-out.json"), c.pending) << c.name;
  }
}

TEST(SignOutSteps, NoKeyKnownWritesTheAnyKeyMarker) {
  TempFolder dir;
  // Without a key there is no fingerprint to record, so the marker has to cover whichever key
  // turns up.
  ov::announce_sign_out(dir.path(), std::nullopt);
  EXPECT_EQ(ov::read_sign_out_marker(dir.path()).key, "*");
}

TEST(StoreDeviceKey, ReplacesTheKeyAndClearsAnEarlierSignOut) {
  TempFolder dir;
  FakeKeyStore store;
  store.put("dk_old");
  dir.write("signed-out.json", marker_with(ov::device_key_fingerprint("dk_old")));
  ASSERT_TRUE(ov::store_device_key(store, dir.path(), "dk_new").ok());
  EXPECT_EQ(store.held(), "dk_new");
  EXPECT_FALSE(dir.has("signed-out.json"));
  // Loading again shows that the new key survives a fresh start, not just that it was stored.
  EXPECT_EQ(ov::load_device_key(store, dir.path()).key, "dk_new");
}

TEST(StoreDeviceKey, AStoreThatFailsChangesNothing) {
  TempFolder dir;
  FakeKeyStore store;
  store.fail_store("the keyring refused");
  auto stored = ov::store_device_key(store, dir.path(), "dk_new");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error(), "the keyring refused");
  EXPECT_FALSE(store.held().has_value());
}

// A sign-out that knew no key (or left an unreadable marker) and could not finish, then a
// sign-in that ends right after the key was stored: the marker left must not condemn the new key.
TEST(StoreDeviceKey, ALeftoverMarkerNeverUndoesANewerSignIn) {
  // Both leftovers would make a load remove any key it finds, so storing dk_new under either one
  // unchanged would lose it at the next start.
  for (std::string leftover : {marker_with("*"), std::string("not json")}) {
    // With no old key there is no fingerprint to narrow the marker to, yet the new key must
    // survive all the same.
    for (bool old_key_held : {true, false}) {
      TempFolder dir;
      FakeKeyStore store;
      if (old_key_held) store.put("dk_old");
      dir.write("signed-out.json", leftover);
      // Stops after the key is stored and before the leftover marker is cleared, so the load below
      // still has to deal with a marker file.
      EXPECT_THROW(ov::store_device_key(store, dir.path(), "dk_new", crash_at("key-stored")), Crash);

      ov::DeviceKeyLoad load = ov::load_device_key(store, dir.path());
      EXPECT_TRUE(load.signed_in) << leftover << (old_key_held ? " with" : " without") << " an old key";
      EXPECT_EQ(load.key, "dk_new");
    }
  }
}

// Ending after the marker was narrowed but before the new key went in: the old key is still
// condemned, so it does not sign the machine in again.
TEST(StoreDeviceKey, EndingBeforeTheNewKeyStillRemovesTheOldOne) {
  TempFolder dir;
  FakeKeyStore store;
  store.put("dk_old");
  dir.write("signed-out.json", marker_with("*"));
  // By now the marker is tied to dk_old rather than to any key, and dk_old is still in the store,
  // so the load finds a match and deletes it.
  EXPECT_THROW(ov::store_device_key(store, dir.path(), "dk_new", crash_at("marker-narrowed")), Crash);
  ov::DeviceKeyLoad load = ov::load_device_key(store, dir.path());
  EXPECT_FALSE(load.signed_in);
  EXPECT_FALSE(store.held().has_value());
}

TEST(StoreDeviceKey, AnAnyKeyMarkerThatCannotBeSettledFailsTheStore) {
  TempFolder dir;
  FakeKeyStore store;
  store.put("dk_old");
  dir.write("signed-out.json", marker_with("*"));
  // With reads failing, the old key's fingerprint cannot be worked out and "*" cannot be narrowed.
  // The store has to give up before writing dk_new, since the next successful load would delete
  // it.
  store.fail_read("keyring is locked");
  EXPECT_FALSE(ov::store_device_key(store, dir.path(), "dk_new").ok());
  EXPECT_EQ(store.held(), "dk_old") << "nothing stored that the marker would then remove";
}

}  // namespace
