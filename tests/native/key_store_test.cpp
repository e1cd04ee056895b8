/*
 * Runs the key store against a private secret service and looks at the result from both sides:
 * through the store itself and through the fixture's own lookup. The rule behind most tests is
 * that "no key" and "could not find out" stay apart. Only a service that answers and has no item
 * gives success with an empty value; a locked, absent or silent one gives an error.
 */
#include "platform/key_store.h"
#include "secret_service_fixture.h"

#include <gtest/gtest.h>

using ovtest::PrivateSecretService;

namespace {

TEST(SecretServiceKeyStore, StoresReplacesReadsAndRemovesOneItem) {
  PrivateSecretService service;
  auto store = service.key_store();

  auto empty = store->read();
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_FALSE(empty.value().has_value());

  ASSERT_TRUE(store->store("dk_first").ok());
  EXPECT_EQ(service.lookup(), "dk_first");  // where any other client of the service finds it
  // Storing again replaces the item, so both ways of reading must give the second key.
  ASSERT_TRUE(store->store("dk_second").ok());
  auto read = store->read();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), "dk_second");
  EXPECT_EQ(service.lookup(), "dk_second");

  ASSERT_TRUE(store->remove().ok());
  EXPECT_FALSE(service.lookup().has_value());
  EXPECT_FALSE(store->read().value().has_value());
  EXPECT_TRUE(store->remove().ok()) << "removing a missing item is success";
}

TEST(SecretServiceKeyStore, ALockedCollectionIsAnErrorNeverNoKey) {
  PrivateSecretService service;
  auto store = service.key_store();
  ASSERT_TRUE(store->store("dk_held").ok());
  service.lock_login();

  // Taking a locked key for a missing one could lead a caller to ask for a new key while the old
  // one still exists, so the read must fail and name the lock.
  auto read = store->read();
  ASSERT_FALSE(read.ok()) << "a locked item read as " << read.value().value_or("(no key)");
  EXPECT_NE(read.error().find("locked"), std::string::npos) << read.error();
  EXPECT_FALSE(store->store("dk_new").ok());
  EXPECT_FALSE(store->remove().ok());
}

TEST(SecretServiceKeyStore, ALockedEmptyCollectionIsAnErrorToo) {
  PrivateSecretService service;
  auto store = service.key_store();
  // Nothing was stored, yet the read must still fail: while the collection is locked, the store
  // cannot report it as empty.
  service.lock_login();
  auto read = store->read();
  EXPECT_FALSE(read.ok());
  EXPECT_FALSE(store->store("dk_new").ok());
}

TEST(SecretServiceKeyStore, AnAbsentServiceIsAnError) {
  PrivateSecretService bus_only(PrivateSecretService::With::nothing);
  auto store = bus_only.key_store();
  EXPECT_FALSE(store->read().ok());
  EXPECT_FALSE(store->store("dk").ok());
  EXPECT_FALSE(store->remove().ok());
}

TEST(SecretServiceKeyStore, AServiceThatHangsAnswersWithinTheDeadline) {
  PrivateSecretService service;
  service.freeze();
  // The deadline is 300 ms, and the check below allows five seconds so that a busy machine does
  // not fail it.
  auto store = service.key_store(std::chrono::milliseconds(300));
  auto start = std::chrono::steady_clock::now();
  auto read = store->read();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "the system keyring did not answer in time");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(store->store("dk").ok());
}

TEST(SecretServiceKeyStore, OtherItemsOfTheServiceAreLeftAlone) {
  PrivateSecretService service;
  auto ours = service.key_store();
  // Same service, different name: removing our item must match on the name and leave this one in
  // place.
  auto other = service.key_store(std::chrono::seconds(5), "something-else");
  ASSERT_TRUE(other->store("not ours").ok());
  ASSERT_TRUE(ours->store("dk").ok());
  ASSERT_TRUE(ours->remove().ok());
  EXPECT_EQ(service.lookup("something-else"), "not ours");
}

}  // namespace
