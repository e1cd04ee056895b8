/*
 * Fetches the update manifest into memory and the update package into a new file, using libcurl.
 * Both requests go through the same preparation, which checks the address first and then sets the
 * shared options; each adds its own deadlines. While curl_easy_perform runs, the callbacks count
 * the bytes in a Transfer on the caller's stack, stop at its cap and report progress. Afterwards
 * the flags, the curl code and the HTTP status are checked in a fixed order, so that the most
 * telling cause is the one reported.
 */
#include "update/fetch.h"

#include <curl/curl.h>
#include <glib.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace ov::update {
namespace {

// curl_global_init runs once even when several threads arrive together. Its result is kept, so a
// failed start is not tried again.
bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

bool loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]" ||
         host.rfind("127.", 0) == 0;
}

// Rounds up to whole seconds, so a short limit is not shown as 0: 1500 ms gives (1500 + 999) /
// 1000 = 2 seconds, and 1 ms gives "1 second".
std::string seconds(std::chrono::milliseconds ms) {
  auto s = (ms.count() + 999) / 1000;
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

// What the callbacks share with the request that started them. With `file` null the bytes gather
// in `body`; otherwise they go to the file and `body` stays empty. The file and the progress
// function are borrowed and must outlive the transfer.
struct Transfer {
  std::string body;
  FILE* file = nullptr;
  std::uint64_t received = 0;
  std::uint64_t cap = 0;
  bool too_big = false;
  const Progress* progress = nullptr;
};

// libcurl ends the transfer with a write error when this returns another number than it was given.
// Both the size limit and a short write to disk stop a transfer that way.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Checked before anything is stored, so no byte beyond the cap is kept; a body of exactly `cap`
  // bytes still passes. The flag tells this stop from a failed write.
  if (t->received + n > t->cap) {
    t->too_big = true;
    return 0;
  }
  t->received += n;
  if (t->file) return std::fwrite(data, 1, n, t->file);
  t->body.append(data, n);
  return n;
}

// Returning 0 lets the transfer go on. `total` is 0 while the size is unknown.
int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->progress && *t->progress) (*t->progress)(static_cast<std::uint64_t>(now), static_cast<std::uint64_t>(total));
  return 0;
}

// Owns the curl handle and its header list. libcurl keeps only pointers to the list and to
// `errbuf`, so both must live until the transfer is over.
struct Easy {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  ~Easy() {
    if (headers) curl_slist_free_all(headers);
    if (h) curl_easy_cleanup(h);
  }
};

// Sets what both requests share; answers the error when the address is refused.
ov::Status prepare(Easy& e, const std::string& url, const char* accept, const FetchLimits& limits,
                        const std::string& user_agent, Transfer& t) {
  // Comes before any other step, so a refused address causes no network traffic.
  if (auto allowed = feed_address_allowed(url); !allowed) return allowed;
  if (!curl_ready() || !e.h) return ov::fail("The update check could not start its network client.");
  e.headers = curl_slist_append(nullptr, (std::string("Accept: ") + accept).c_str());
  curl_easy_setopt(e.h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e.h, CURLOPT_ERRORBUFFER, e.errbuf);
  curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
  curl_easy_setopt(e.h, CURLOPT_USERAGENT, user_agent.c_str());
  // Keeps libcurl from using signals for its timeouts, which would not suit a program with several
  // threads.
  curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e.h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed to https addresses only.
  curl_easy_setopt(e.h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e.h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e.h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e.h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e.h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e.h, CURLOPT_XFERINFODATA, &t);
  return ov::done();
}

// Prefers the detailed text of this transfer; the buffer stays empty when libcurl has none, and
// then the general text for the code is used.
std::string network_error(CURLcode code, const Easy& e) {
  return e.errbuf[0] ? std::string(e.errbuf) : std::string(curl_easy_strerror(code));
}

}  // namespace

ov::Status feed_address_allowed(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return ov::fail("The update feed address \"" + url + "\" is not a valid address.");
  std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  if (scheme == "https" && !host.empty()) return ov::done();
  if (scheme == "http" && loopback_host(host)) return ov::done();
  return ov::fail("The update feed address must use https.");
}

ov::Result<std::string> fetch_manifest(const std::string& url, const FetchLimits& limits,
                                            const std::string& user_agent) {
  Easy e;
  Transfer t;
  t.cap = limits.max_manifest_bytes;
  if (auto ok = prepare(e, url, "application/json", limits, user_agent, t); !ok) return ov::fail(ok.error());
  curl_easy_setopt(e.h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.manifest.count()));
  CURLcode code = curl_easy_perform(e.h);
  // Asked before the curl code, because stopping at the cap also shows up there as a plain write
  // error.
  if (t.too_big) return ov::fail("The update feed's manifest is larger than allowed.");
  if (code == CURLE_OPERATION_TIMEDOUT)
    return ov::fail("The update feed did not answer within " + seconds(limits.manifest) + ".");
  if (code != CURLE_OK) return ov::fail("Could not reach the update feed: " + network_error(code, e));
  long status = 0;
  curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return ov::fail("The update feed answered with status " + std::to_string(status) + ".");
  return std::move(t.body);
}

ov::Status download_package(const std::string& url, const std::filesystem::path& to, const FetchLimits& limits,
                                 const std::string& user_agent, const Progress& progress) {
  Easy e;
  Transfer t;
  t.cap = limits.max_package_bytes;
  t.progress = &progress;
  if (auto ok = prepare(e, url, "application/octet-stream", limits, user_agent, t); !ok) return ok;
  // The "x" makes the open fail when the file already exists. That return comes before the cleanup
  // below is reachable, so an existing file is neither overwritten nor removed.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(to.c_str(), "wbx"), std::fclose);
  if (!file) return ov::fail("The update could not be saved in its staging folder.");
  t.file = file.get();
  curl_easy_setopt(e.h, CURLOPT_FAILONERROR, 0L);
  curl_easy_setopt(e.h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.download.count()));
  // Fewer than one byte a second for the stall time ends the download.
  curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // libcurl takes whole seconds here and reads 0 as no limit; rounding up turns a stall time of
  // 500 ms into 1 and 30000 ms into 30.
  curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_TIME, static_cast<long>((limits.stall.count() + 999) / 1000));
  CURLcode code = curl_easy_perform(e.h);
  long status = 0;
  curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &status);
  // Buffered bytes can still fail to reach the disk, so the result is kept and judged last, after
  // the causes that lie with the transfer.
  bool flushed = std::fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0;
  file.reset();
  // Removes the partial file, which is already closed by now. An error from the removal is dropped
  // so that the real cause is reported.
  auto failed = [&](std::string why) {
    std::error_code ec;
    std::filesystem::remove(to, ec);
    return ov::fail(std::move(why));
  };
  // An error status goes first: its body is an error page, and whether that was cut short or too
  // large does not matter.
  if (status >= 400) return failed("Download request failed with status: " + std::to_string(status));
  if (t.too_big) return failed("The update package is larger than allowed.");
  // The deadline for the whole download and the stall limit both end with this code, hence the
  // shared message.
  if (code == CURLE_OPERATION_TIMEDOUT)
    return failed("The update download stalled or ran too long and was abandoned.");
  if (code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR)
    return failed("The update download was cut short: " + network_error(code, e));
  if (code != CURLE_OK) return failed("Could not download the update: " + network_error(code, e));
  if (status < 200 || status > 299) return failed("Download request failed with status: " + std::to_string(status));
  if (!flushed) return failed("The update could not be saved in its staging folder.");
  return ov::done();
}

}  // namespace ov::update
