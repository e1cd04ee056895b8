/*
 * Keeps one key in memory behind a mutex and lets a test choose the outcome of each operation. An
 * injected error stays in force until it is set to nullopt, and a call that fails this way leaves
 * the key as it was. put and held bypass those errors, so a test can arrange and inspect the key
 * while the operations fail.
 */
#include "key_store.h"

namespace ov::platform {

ov::Result<std::optional<std::string>> FakeKeyStore::read() {
  std::lock_guard<std::mutex> g(mutex_);
  if (read_error_) return ov::fail(*read_error_);
  // No key is a successful nullopt, distinct from a failure.
  return key_;
}

ov::Status FakeKeyStore::store(const std::string& key) {
  std::lock_guard<std::mutex> g(mutex_);
  if (store_error_) return ov::fail(*store_error_);
  key_ = key;
  return ov::done();
}

ov::Status FakeKeyStore::remove() {
  std::lock_guard<std::mutex> g(mutex_);
  if (remove_error_) return ov::fail(*remove_error_);
  key_.reset();
  return ov::done();
}

void FakeKeyStore::put(std::optional<std::string> key) {
  std::lock_guard<std::mutex> g(mutex_);
  key_ = std::move(key);
}

std::optional<std::string> FakeKeyStore::held() const {
  std::lock_guard<std::mutex> g(mutex_);
  return key_;
}

void FakeKeyStore::fail_read(std::optional<std::string> error) {
  std::lock_guard<std::mutex> g(mutex_);
  read_error_ = std::move(error);
}

void FakeKeyStore::fail_store(std::optional<std::string> error) {
  std::lock_guard<std::mutex> g(mutex_);
  store_error_ = std::move(error);
}

void FakeKeyStore::fail_remove(std::optional<std::string> error) {
  std::lock_guard<std::mutex> g(mutex_);
  remove_error_ = std::move(error);
}

}  // namespace ov::platform
