/*
 * Lends libcurl handles to requests and takes them back for reuse. Each handle is attached to one
 * share object, which holds the cookies, DNS answers and TLS sessions, while live connections stay
 * with the handle that opened them. take_handle and give_back frame each use, and no handle is
 * used by two threads at once, since it is out of the pool meanwhile.
 */
#include "net/session.h"

#include "net/curl_global.h"
#include "net/easy.h"

namespace ov::net {

namespace {

constexpr std::size_t kMaxIdleHandles = 16;

void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<Session*>(user)->lock(static_cast<int>(data));
}

void share_unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<Session*>(user)->unlock(static_cast<int>(data));
}

}  // namespace

// On any failure share_ stays null; valid() then answers false and take_handle gives out no
// handle.
Session::Session() {
  if (!curl_ready()) return;
  CURLSH* sh = curl_share_init();
  if (!sh) return;
  // The share keeps `this` for its lock callbacks, so the session must stay at one address for as
  // long as the share lives.
  bool ok = curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, share_lock) == CURLSHE_OK &&
            curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, share_unlock) == CURLSHE_OK &&
            curl_share_setopt(sh, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
            curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK &&
            curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
            curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) {
    curl_share_cleanup(sh);
    return;
  }
  share_ = sh;
}

Session::~Session() {
  // Handles go first, because libcurl refuses to free a share that a handle is still attached to.
  // No request may be running by now.
  for (void* h : pool_) curl_easy_cleanup(static_cast<CURL*>(h));
  pool_.clear();
  if (share_) curl_share_cleanup(static_cast<CURLSH*>(share_));
}

void Session::lock(int data) {
  if (data >= 0 && data < 8) locks_[data].lock();
}

void Session::unlock(int data) {
  if (data >= 0 && data < 8) locks_[data].unlock();
}

void* Session::take_handle() {
  if (!share_) return nullptr;
  CURL* h = nullptr;
  {
    std::lock_guard<std::mutex> g(pool_mutex_);
    if (!pool_.empty()) {
      // The handle returned last is taken first, as its connections are the likeliest to be still
      // open.
      h = static_cast<CURL*>(pool_.back());
      pool_.pop_back();
    }
  }
  if (!h) h = curl_easy_init();
  // (re)attached every time, so every request uses the one cookie store
  if (h && curl_easy_setopt(h, CURLOPT_SHARE, static_cast<CURLSH*>(share_)) != CURLE_OK) {
    curl_easy_cleanup(h);
    return nullptr;
  }
  return h;
}

void Session::give_back(void* handle) {
  CURL* h = static_cast<CURL*>(handle);
  // The cookie-file list that enabled the shared store for this request is not freed by the
  // reset; clearing it here frees it (a shared store keeps its cookies).
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, nullptr);
  curl_easy_reset(h);  // keeps live connections and the share
  std::lock_guard<std::mutex> g(pool_mutex_);
  // Limits idle handles, not simultaneous requests: with 20 running at once, up to 16 are kept
  // afterwards and the others are closed with their connections.
  if (pool_.size() >= kMaxIdleHandles) {
    curl_easy_cleanup(h);
    return;
  }
  pool_.push_back(h);
}

Exchange Session::perform(const Request& request) {
  CURL* h = static_cast<CURL*>(take_handle());
  if (!h) {
    Exchange x;
    x.no_client = true;
    x.error = "out of memory";
    return x;
  }
  // Needed for each request, because give_back clears the handle's options.
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // the shared in-memory store
  Exchange x = detail::perform_on(h, request);
  give_back(h);
  return x;
}

void Session::clear_cookies() {
  // Any handle will do, since the cookies live in the share and not in the handle.
  CURL* h = static_cast<CURL*>(take_handle());
  if (!h) return;
  curl_easy_setopt(h, CURLOPT_COOKIELIST, "ALL");
  give_back(h);
}

}  // namespace ov::net
