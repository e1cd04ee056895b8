// The device key's one home on this machine: a single item in the system's secret store.
// Every call answers within its deadline; a store that is locked, absent or slow is an
// error text, never "no key", and nothing is ever kept in a file instead.
#pragma once

#include "build_config.h"
#include "common/result.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ov::platform {

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The key held, nullopt when there is no item.
  virtual ov::Result<std::optional<std::string>> read() = 0;
  // Creates the item or replaces the key it holds.
  virtual ov::Status store(const std::string& key) = 0;
  // Removes the item; a missing item is success.
  virtual ov::Status remove() = 0;
};

struct SecretServiceOptions {
  std::string service = OV_IDENTIFIER;          // the item's "service" attribute
  std::string account = "device-key";           // the item's "account" attribute
  std::chrono::milliseconds deadline{5000};     // for each call, from connecting to the answer
};

// The Secret Service backend (any freedesktop Secret Service on the session bus, through libsecret).
std::shared_ptr<KeyStore> make_secret_service_key_store(SecretServiceOptions options = {});

// A backend for tests: the key in memory; each call can be made to fail with a text.
class FakeKeyStore : public KeyStore {
 public:
  ov::Result<std::optional<std::string>> read() override;
  ov::Status store(const std::string& key) override;
  ov::Status remove() override;

  void put(std::optional<std::string> key);
  std::optional<std::string> held() const;
  void fail_read(std::optional<std::string> error);
  void fail_store(std::optional<std::string> error);
  void fail_remove(std::optional<std::string> error);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> key_;
  std::optional<std::string> read_error_, store_error_, remove_error_;
};

}  // namespace ov::platform
