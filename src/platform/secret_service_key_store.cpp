// The key store over the freedesktop Secret Service. Items are found by searching the service
// without asking it to unlock anything: a locked item or a locked default collection is
// reported as such, where the simple password calls would answer "no item" or open a prompt.
#include "key_store.h"

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace ov::platform {
namespace {

constexpr const char* kLabel = OV_PRODUCT_NAME " device key";
constexpr const char* kLocked = "the system keyring is locked; unlock it and try again";

// Cancels every call made with `cancellable()` once the deadline has passed.
class Watchdog {
 public:
  // The thread is started in the body, after the mutex, condition and flags it uses have been
  // built.
  explicit Watchdog(std::chrono::milliseconds deadline) : cancellable_(g_cancellable_new()) {
    thread_ = std::thread([this, deadline] {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate covers a spurious wake-up and a done_ set before the wait began; false means
      // the time ran out with the work unfinished.
      if (!done_cv_.wait_for(lock, deadline, [this] { return done_; })) {
        // Set before the cancel, so that a call failing because of it already finds expired() true
        // and reports a timeout.
        expired_ = true;
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  // Waking the thread lets a quick call end at once instead of sitting out the deadline. The join
  // must come before the unref, since the thread may still be cancelling through the pointer.
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> g(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* cancellable() const { return cancellable_; }
  bool expired() const { return expired_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  // Atomic because the calling thread reads it without taking the mutex.
  std::atomic<bool> expired_{false};
  std::thread thread_;
};

// Owns one reference and drops it on every way out of a scope. Copying is barred because two
// owners would unref the same object twice.
template <typename T>
struct GObjectRef {
  T* p = nullptr;
  GObjectRef() = default;
  explicit GObjectRef(T* v) : p(v) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
};

// Owns the list and a reference to each item; an empty list is a null pointer, which
// g_list_free_full accepts.
struct ItemList {
  GList* items = nullptr;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// One call's connection to the service, with its deadline.
class Call {
 public:
  // The deadline starts here and covers the whole operation, not each step: out of 5 seconds, a
  // connect that takes 4 leaves 1 for all the rest.
  explicit Call(const SecretServiceOptions& options) : options_(options), watchdog_(options.deadline) {}

  GCancellable* cancellable() const { return watchdog_.cancellable(); }

  // The text for a failed libsecret call.
  ov::Error error(const char* what, GError* err) {
    std::string text;
    // Checked first, because after the deadline err would only say that the call was cancelled.
    if (watchdog_.expired()) {
      text = "the system keyring did not answer in time";
    } else {
      // `what` completes the sentence: "be searched" gives "the system keyring could not be
      // searched", followed by the library's message if there is one.
      text = std::string("the system keyring could not ") + what + (err ? std::string(": ") + err->message : "");
    }
    // Takes over err from the caller, who must not use it afterwards; null is fine.
    g_clear_error(&err);
    return ov::fail(text);
  }

  // Connects and opens a session; nullopt when connected.
  std::optional<ov::Error> connect() {
    GError* err = nullptr;
    service_.p = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable(),
                                          &err);
    if (!service_.p) return error("be reached", err);
    return std::nullopt;
  }

  // Every item of ours, locked or not, with the secrets of the unlocked ones loaded.
  std::optional<ov::Error> search(ItemList& out) {
    // The table has no free functions, so it only borrows the strings; options_ has to keep them
    // alive until the unref below.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(options_.service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(options_.account.c_str()));
    GError* err = nullptr;
    out.items = secret_service_search_sync(service_.p, nullptr, attributes,
                                           static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                           cancellable(), &err);
    g_hash_table_unref(attributes);
    if (err) return error("be searched", err);
    // One locked match fails the whole call, even beside an unlocked one, so no method acts on a
    // part of the matches. The list stays with the caller's ItemList, which frees it on this path
    // too.
    for (GList* l = out.items; l; l = l->next) {
      if (secret_item_get_locked(SECRET_ITEM(l->data))) return ov::fail(kLocked);
    }
    return std::nullopt;
  }

  // The default collection; an error when there is none or it is locked.
  std::optional<ov::Error> default_collection(GObjectRef<SecretCollection>& out, bool required) {
    GError* err = nullptr;
    out.p = secret_collection_for_alias_sync(service_.p, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                             cancellable(), &err);
    if (err) return error("open its default keyring", err);
    // No collection and no error means the alias points nowhere. That stops store, which needs a
    // place for a new item, but to read it only means there is no key.
    if (!out.p) {
      if (required) return ov::fail("the system keyring has no default keyring to keep the key in");
      return std::nullopt;
    }
    if (secret_collection_get_locked(out.p)) return ov::fail(kLocked);
    return std::nullopt;
  }

  SecretService* service() const { return service_.p; }

 private:
  // A reference, so the options must outlive the Call; here they belong to the key store whose
  // method holds it.
  const SecretServiceOptions& options_;
  Watchdog watchdog_;
  GObjectRef<SecretService> service_;
};

// Copies by length rather than up to a zero byte, so a secret with zero bytes inside comes back
// whole.
std::string secret_text(SecretValue* value) {
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  return bytes ? std::string(bytes, length) : std::string();
}

// Keeps only the options between calls: read, store and remove each connect anew, under a deadline
// of their own.
class SecretServiceKeyStore : public KeyStore {
 public:
  explicit SecretServiceKeyStore(SecretServiceOptions options) : options_(std::move(options)) {}

  ov::Result<std::optional<std::string>> read() override {
    Call call(options_);
    if (auto e = call.connect()) return *e;
    ItemList found;
    if (auto e = call.search(found)) return *e;
    if (!found.items) {
      // Nothing found: unless the default collection is locked, which could hide it.
      GObjectRef<SecretCollection> collection;
      if (auto e = call.default_collection(collection, false)) return *e;
      // A success holding nothing, which the caller can tell from an error.
      return std::optional<std::string>();
    }
    SecretItem* item = SECRET_ITEM(found.items->data);
    SecretValue* value = secret_item_get_secret(item);
    // An item can arrive without its secret despite the search flag, so it is loaded explicitly
    // once before giving up.
    if (!value) {
      GError* err = nullptr;
      if (!secret_item_load_secret_sync(item, call.cancellable(), &err)) return call.error("read the key", err);
      value = secret_item_get_secret(item);
      if (!value) return ov::fail("the system keyring could not read the key");
    }
    std::string key = secret_text(value);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(key));
  }

  ov::Status store(const std::string& key) override {
    Call call(options_);
    if (auto e = call.connect()) return *e;
    ItemList found;
    if (auto e = call.search(found)) return *e;
    SecretValue* value = secret_value_new(key.data(), static_cast<gssize>(key.size()), "text/plain");
    GError* err = nullptr;
    bool ok;
    // An existing item gets the new secret in place; only when none matches is one created in the
    // default collection.
    if (found.items) {
      ok = secret_item_set_secret_sync(SECRET_ITEM(found.items->data), value, call.cancellable(), &err);
    } else {
      GObjectRef<SecretCollection> collection;
      if (auto e = call.default_collection(collection, true)) {
        // The value is a plain reference with no guard around it, so this early return has to
        // release it by hand.
        secret_value_unref(value);
        return *e;
      }
      GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
      g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(options_.service.c_str()));
      g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(options_.account.c_str()));
      // The replace flag makes an item with the same attributes, added since the search, be
      // overwritten rather than duplicated.
      SecretItem* item = secret_item_create_sync(collection.p, nullptr, attributes, kLabel, value,
                                                 SECRET_ITEM_CREATE_REPLACE, call.cancellable(), &err);
      g_hash_table_unref(attributes);
      ok = item != nullptr;
      if (item) g_object_unref(item);
    }
    secret_value_unref(value);
    if (!ok) return call.error("keep the key", err);
    return ov::done();
  }

  ov::Status remove() override {
    Call call(options_);
    if (auto e = call.connect()) return *e;
    ItemList found;
    if (auto e = call.search(found)) return *e;
    // Deletes every match, so no duplicate is left for a later read to find. Nothing found counts
    // as success; after a failure, the items already deleted stay deleted.
    for (GList* l = found.items; l; l = l->next) {
      GError* err = nullptr;
      if (!secret_item_delete_sync(SECRET_ITEM(l->data), call.cancellable(), &err)) {
        return call.error("remove the key", err);
      }
    }
    return ov::done();
  }

 private:
  SecretServiceOptions options_;
};

}  // namespace

std::shared_ptr<KeyStore> make_secret_service_key_store(SecretServiceOptions options) {
  return std::make_shared<SecretServiceKeyStore>(std::move(options));
}

}  // namespace ov::platform
