/*
 * Sends HTTP requests through libcurl and follows redirects itself, so that each hop decides which
 * credentials, headers and body go on. perform parses and checks the target, sets up an easy
 * handle, lets the callbacks fill a Collected, then returns the reply or loops with the next
 * Target. While the request stays on its first origin, handles come from a pool and are attached
 * to one share for cookies, DNS results and TLS sessions; after that a throwaway handle without
 * the share is used. The share calls back into the client for its locks, so the client must stay
 * in place while handles are attached.
 */
#include "http_client.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace ov {

namespace {

constexpr int kMaxRedirects = 10;
// Limits the idle handles kept, not the requests in flight: if 20 parallel requests all finish, 16
// handles stay in the pool and 4 are freed.
constexpr std::size_t kMaxIdleHandles = 16;

std::once_flag g_curl_once;
// Written inside the call_once, so a constructor that has passed that call sees the final value. A
// failed global start is not tried again; later clients find the same false.
bool g_curl_ready = false;

bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char above 0x7F may be, hence the
    // casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The parts of a URL that decide where a request goes.
struct Target {
  std::string url;  // normalised by the parser
  std::string scheme;
  std::string host;  // lower case, IPv6 in brackets
  std::string port;  // always present (the scheme's default when not written)
};

// Parses `url` (relative to `base` when given). Answers the parser's description on failure.
ov::Result<Target> parse_target(const std::string& url, const std::string* base = nullptr) {
  CURLU* u = curl_url();
  if (!u) return ov::fail("out of memory");
  CURLUcode rc = CURLUE_OK;
  if (base) rc = curl_url_set(u, CURLUPART_URL, base->c_str(), 0);
  // With a base already set, libcurl resolves a relative reference against it: on a base path of
  // /a/b, "c" becomes /a/c. An absolute URL replaces the base.
  if (rc == CURLUE_OK) rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) {
    std::string why = curl_url_strerror(rc);
    curl_url_cleanup(u);
    return ov::fail(why);
  }
  auto get = [&](CURLUPart part, unsigned flags, std::string& dst) {
    char* s = nullptr;
    CURLUcode r = curl_url_get(u, part, &s, flags);
    // Copied before curl_free releases libcurl's string.
    if (r == CURLUE_OK && s) dst = s;
    curl_free(s);
    return r;
  };
  Target t;
  rc = get(CURLUPART_URL, 0, t.url);
  if (rc == CURLUE_OK) rc = get(CURLUPART_SCHEME, 0, t.scheme);
  if (rc == CURLUE_OK) rc = get(CURLUPART_HOST, 0, t.host);
  // Asking for the default makes an omitted port and a written 443 on https compare equal in
  // same_origin_for_credentials.
  if (rc == CURLUE_OK) get(CURLUPART_PORT, CURLU_DEFAULT_PORT, t.port);
  curl_url_cleanup(u);
  if (rc != CURLUE_OK) return ov::fail(curl_url_strerror(rc));
  t.scheme = lower(t.scheme);
  t.host = lower(t.host);
  return t;
}

// Expects the host as Target holds it: lower case, with IPv6 in brackets. Names other than
// "localhost" are not resolved, so they answer false.
bool is_loopback_host(std::string host) {
  if (host == "localhost") return true;  // libcurl resolves it to loopback itself
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    auto zone = host.find('%');
    // inet_pton does not accept a zone suffix, so "::1%lo" is cut to "::1" first.
    if (zone != std::string::npos) host.resize(zone);
    in6_addr a6{};
    if (inet_pton(AF_INET6, host.c_str(), &a6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
    // An IPv4 address mapped into IPv6 sits in the last four bytes, so byte 12 is its first octet.
    return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
  }
  in_addr a4{};
  if (inet_aton(host.c_str(), &a4) != 1) return false;  // same forms the resolver accepts
  // The whole 127 block counts, not one address. The short form "127.1" parses to 0x7F000001, and
  // shifting that right by 24 leaves 0x7F, which is 127.
  return (ntohl(a4.s_addr) >> 24) == 127;
}

// Moving up from http to https is allowed, moving down is not, and the ports must match either
// way. So http on 80 to https on 443 fails on the port, while http on 8080 to https on 8080
// passes.
bool same_origin_for_credentials(const Target& from, const Target& to) {
  if (from.host != to.host || from.port != to.port) return false;
  if (from.scheme == "https" && to.scheme != "https") return false;
  return true;
}

bool is_credential_header(std::string_view name) {
  return ieq(name, "authorization") || ieq(name, "cookie") || ieq(name, "proxy-authorization");
}

// What one transfer collects: the headers of the last response (a new status line, as after
// an interim 100 or a proxy's CONNECT answer, starts the list again; trailers are ignored).
struct Collected {
  HeaderList headers;
  std::string body;
  // Set by the first body bytes and never cleared, which is how on_header tells trailers from
  // headers.
  bool in_body = false;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Collected*>(user);
  c->in_body = true;
  // Compared by subtraction so that no sum can overflow; the body never exceeds the limit, so the
  // difference cannot wrap. A reply of exactly kMaxReplyBytes passes, one byte more ends the
  // transfer.
  if (size * count > kMaxReplyBytes - c->body.size()) {
    c->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  c->body.append(data, size * count);
  return size * count;
}

// libcurl hands over one complete header line per call. Names keep their spelling and duplicates
// stay separate entries in arrival order, so lookups compare with ieq.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Collected*>(user);
  std::string_view line(data, size * count);
  if (c->in_body) return line.size();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  auto trim = [](std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
  };
  if (line.rfind("HTTP/", 0) == 0) {
    c->headers.clear();
  } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (!c->headers.empty()) {  // a folded continuation of the previous header
      c->headers.back().second += ' ';
      c->headers.back().second += trim(line);
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    c->headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  // The full size must be returned, not the trimmed length: libcurl takes a different number as a
  // failure and aborts.
  return size * count;
}

// The access kind is ignored, so readers of shared data exclude each other just as writers do.
void share_lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<HttpClient*>(user)->lock(static_cast<int>(data));
}

void share_unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<HttpClient*>(user)->unlock(static_cast<int>(data));
}

// libcurl does not copy the header list it is given, so this guard has to live until the transfer
// is over. In perform it is scoped to one hop.
struct SlistGuard {
  curl_slist* list = nullptr;
  ~SlistGuard() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    // A failed append returns null and leaves the old list intact, so `list` is overwritten only
    // on success and the destructor still frees what was built.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

}  // namespace

bool is_http_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (std::isalnum(c)) continue;
    // strchr also finds the terminating zero of its string, so a NUL byte would pass without the
    // second test.
    if (std::strchr("!#$%&'*+-.^_`|~", c) && c != 0) continue;
    return false;
  }
  return true;
}

// Refusing CR and LF keeps a value from starting a header line of its own. Tabs, bytes from 0x80
// up and the empty value are accepted.
bool is_valid_header_value(std::string_view v) {
  for (unsigned char c : v) {
    if (c == '\t') continue;
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Applies the rule perform uses between hops to two URLs. `to` may be relative to `from`; a URL
// that cannot be parsed answers false, so credentials stay behind.
bool credentials_follow_redirect(const std::string& from, const std::string& to) {
  auto a = parse_target(from);
  auto b = parse_target(to, &from);
  if (!a || !b) return false;
  return same_origin_for_credentials(a.value(), b.value());
}

// Accepts https to any host and http to a loopback host only. perform asks this once, for the
// first target of a request with a bearer token; later hops are judged by
// same_origin_for_credentials.
ov::Status credential_target(const std::string& url) {
  auto parsed = parse_target(url);
  if (!parsed) return ov::fail("error sending request for url (" + url + "): " + parsed.error());
  const Target& t = parsed.value();
  if (t.scheme == "https") return ov::done();
  if (t.scheme == "http" && is_loopback_host(t.host)) return ov::done();
  return ov::fail("refusing to send an account request to " + t.scheme + "://" + t.host +
                       ": the API base must use https (plain http is allowed only on a loopback address)");
}

// Failures are not thrown. The constructor returns without setting share_, which perform and
// clear_cookies test before they touch libcurl.
HttpClient::HttpClient(std::string user_agent) : user_agent_(std::move(user_agent)) {
  std::call_once(g_curl_once, [] { g_curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (!g_curl_ready) return;
  CURLSH* sh = curl_share_init();
  if (!sh) return;
  // The share stores this object's address for its lock callbacks, so the client must not be moved
  // or copied. If one option fails the share is dropped, rather than run without locks or with a
  // separate cookie store.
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

HttpClient::~HttpClient() {
  // The handles go first, because libcurl refuses to free a share that still has handles attached.
  // The pool is read without its mutex, so no request may be running by now.
  for (void* h : pool_) curl_easy_cleanup(static_cast<CURL*>(h));
  pool_.clear();
  if (share_) curl_share_cleanup(static_cast<CURLSH*>(share_));
}

void HttpClient::lock(int data) {
  // The lock is chosen by libcurl's data number, so a request waiting for cookies does not hold up
  // one reading DNS results.
  if (data >= 0 && data < 8) locks_[data].lock();
}

void HttpClient::unlock(int data) {
  if (data >= 0 && data < 8) locks_[data].unlock();
}

// Takes the handle returned last, or makes a new one outside the mutex. The caller owns it and
// must pass it to give_back or clean it up; null means it could not be made or attached.
void* HttpClient::take_handle() {
  CURL* h = nullptr;
  {
    std::lock_guard<std::mutex> g(pool_mutex_);
    if (!pool_.empty()) {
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

void HttpClient::give_back(void* handle) {
  CURL* h = static_cast<CURL*>(handle);
  // The cookie-file list that enabled the shared store for this request is not freed by the
  // reset; clearing it here frees it (a shared store keeps its cookies).
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, nullptr);
  // The reset also drops the pointers into the finished request, such as its error buffer and
  // Collected, before another thread can pick the handle up.
  curl_easy_reset(h);  // keeps live connections and the share
  std::lock_guard<std::mutex> g(pool_mutex_);
  if (pool_.size() >= kMaxIdleHandles) {
    curl_easy_cleanup(h);
    return;
  }
  pool_.push_back(h);
}

namespace {

// libcurl calls this at least once a second during a transfer, also while nothing moves.
int on_progress(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero answer makes the transfer end with CURLE_ABORTED_BY_CALLBACK, which perform reports
  // as cancelled.
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

// A completed exchange yields a reply whatever its status, 404 and 500 included. `error` is for
// requests refused, failed, cancelled or redirected too often.
HttpResult HttpClient::perform(const HttpRequest& request) {
  HttpResult result;
  if (!share_) {
    result.error = "http client is not available";
    return result;
  }
  auto fail = [&](const std::string& url, const std::string& why) {
    result.reply.reset();
    result.error = "error sending request for url (" + url + "): " + why;
    return result;
  };

  Target target;
  auto first = parse_target(request.url);
  if (!first) return fail(request.url, first.error());
  target = std::move(first).value();
  // Checked before a handle is taken, so a refused token never reaches the network.
  if (request.bearer_token) {
    if (auto allowed = credential_target(target.url); !allowed) {
      result.error = allowed.error();
      return result;
    }
  }

  // Working copies, because a redirect may change the method and drop the body, headers or token
  // while the request itself stays as given.
  std::string method = request.method;
  std::optional<std::string> body = request.body;
  HeaderList headers = request.headers;
  std::optional<std::string> bearer = request.bearer_token;
  bool trusted = true;  // still on the origin the credentials were meant for
  const auto started = std::chrono::steady_clock::now();

  for (int hop = 0;; ++hop) {
    if (target.scheme != "http" && target.scheme != "https") {
      return fail(target.url, "unsupported URL scheme " + target.scheme);
    }
    // Runs before the handle is taken, so returning here leaves nothing to free.
    for (const auto& [name, value] : headers) {
      if (!is_http_token(name)) return fail(target.url, "invalid HTTP header name");
      if (!is_valid_header_value(value)) return fail(target.url, "invalid HTTP header value for " + name);
    }

    // Off the first origin the handle has no share, so the stored cookies are not sent and new
    // ones do not enter the store.
    CURL* h = static_cast<CURL*>(trusted ? take_handle() : curl_easy_init());
    if (!h) return fail(target.url, "out of memory");

    SlistGuard list;
    bool has_content_type = false, has_expect = false;
    bool ok = true;
    for (const auto& [name, value] : headers) {
      if (ieq(name, "content-type")) has_content_type = true;
      if (ieq(name, "expect")) has_expect = true;
      // "Name;" is libcurl's way to send a header with an empty value.
      ok = ok && list.add(value.empty() ? name + ";" : name + ": " + value);
    }
    if (bearer) ok = ok && list.add("Authorization: Bearer " + *bearer);
    // A name with a bare colon removes a header. Without this libcurl may add "Expect:
    // 100-continue" to larger bodies and wait for the server's go-ahead.
    if (!has_expect) ok = ok && list.add("Expect:");
    if (body && !has_content_type) ok = ok && list.add("Content-Type:");  // no form-data default

    Collected collected;
    char errbuf[CURL_ERROR_SIZE];
    // Emptied first, so that an empty buffer later means libcurl gave no detail and the general
    // text for the code is used.
    errbuf[0] = 0;
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_URL, target.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, which is unsafe with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // libcurl must not follow redirects itself: the end of this loop decides what may travel to
    // the next address.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &collected);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &collected);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.list);
    if (trusted) curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // the shared in-memory store
    if (request.cancel) {
      // A request cancelled earlier, perhaps between two hops, ends here without connecting. The
      // handle goes back the way it came.
      if (request.cancel->load()) {
        if (trusted) give_back(h); else curl_easy_cleanup(h);
        result.cancelled = true;
        return fail(target.url, kRequestCancelled);
      }
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.cancel.get()));
    }
    if (request.timeout) {
      // The limit covers all hops together: with 5000 ms allowed and 3200 spent on earlier ones,
      // this hop gets 1800.
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      long left = static_cast<long>((*request.timeout - spent).count());
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, left > 0 ? left : 1L);  // 0 would mean "no limit"
    }

    // On a reused connection that closes before any reply, libcurl sends the request again on
    // its own. A write may have been carried out already, so it goes on a connection of its
    // own, where a dropped reply is a failure.
    if (method != "GET" && method != "HEAD" && method != "OPTIONS") curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);

    // Tested first, so a HEAD goes out without a body even when the request has one.
    if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (body || method == "POST" || method == "PUT" || method == "PATCH") {
      // libcurl reads the body during perform: point at storage that outlives it
      const char* data = body ? body->data() : "";
      curl_off_t size = body ? static_cast<curl_off_t>(body->size()) : 0;
      // The explicit size lets a body contain zero bytes, and makes a POST, PUT or PATCH without a
      // body send a length of 0.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
      // Setting the post fields selects POST, so the real method name is put back here, also for a
      // GET with a body.
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // If a header line could not be added the transfer is not run at all, rather than sent with
    // headers missing.
    CURLcode rc = ok ? curl_easy_perform(h) : CURLE_OUT_OF_MEMORY;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

    HttpReply reply;
    if (rc == CURLE_OK) {
      reply.status = status;
      reply.body = std::move(collected.body);
      reply.headers = std::move(collected.headers);
    }
    // The size limit is tested first, since libcurl would describe it only as a write error.
    std::string why = collected.too_large ? "the reply is larger than " + std::to_string(kMaxReplyBytes >> 20) + " MiB"
                      : rc == CURLE_ABORTED_BY_CALLBACK ? std::string(kRequestCancelled)
                      : errbuf[0]                    ? std::string(errbuf)
                                                     : std::string(curl_easy_strerror(rc));
    // Status and error text have been read by now; give_back resets the handle and would lose the
    // status.
    if (trusted) {
      give_back(h);
    } else {
      curl_easy_cleanup(h);
    }
    if (rc != CURLE_OK) {
      result.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
      result.cancelled = rc == CURLE_ABORTED_BY_CALLBACK;
      // A status means the response had begun, so the message speaks of reading the body, not of
      // sending the request.
      if (status > 0) {
        result.error = "error reading the response body from url (" + target.url + "): " + why;
        return result;
      }
      return fail(target.url, why);
    }

    bool redirect = reply.status == 301 || reply.status == 302 || reply.status == 303 || reply.status == 307 ||
                    reply.status == 308;
    const std::string* location = nullptr;
    if (redirect) {
      for (const auto& [name, value] : reply.headers) {
        // There is no break, so the last Location wins if there are several. The pointer refers
        // into reply.headers, so the reply must not be moved before the address is parsed.
        if (ieq(name, "location")) location = &value;
      }
    }
    Target next;
    auto parsed_next = location ? parse_target(*location, &target.url) : ov::Result<Target>(ov::fail("no location"));
    if (parsed_next) next = std::move(parsed_next).value();
    if (!location || !parsed_next || (next.scheme != "http" && next.scheme != "https")) {
      result.reply = std::move(reply);  // not a redirect we can follow: the answer itself
      return result;
    }
    // `hop` starts at 0, so ten redirects are followed and the eleventh request is still sent; a
    // further redirect in its answer is the error.
    if (hop >= kMaxRedirects) {
      result.error = "error following redirect for url (" + target.url + "): too many redirects";
      return result;
    }
    // After these three a POST or PUT becomes a GET without a body, and the headers describing
    // that body go too. 307 and 308 repeat the method and body unchanged.
    if (reply.status == 301 || reply.status == 302 || reply.status == 303) {
      body.reset();
      if (method != "GET" && method != "HEAD") method = "GET";
      std::erase_if(headers, [](const auto& hd) {
        return ieq(hd.first, "content-type") || ieq(hd.first, "content-length") ||
               ieq(hd.first, "content-encoding") || ieq(hd.first, "transfer-encoding");
      });
    }
    if (trusted && !same_origin_for_credentials(target, next)) {
      // Never set back to true: a chain that leaves the origin and returns to it carries on
      // without token, credential headers or cookies.
      trusted = false;
      bearer.reset();
      std::erase_if(headers, [](const auto& hd) { return is_credential_header(hd.first); });
    }
    target = std::move(next);
  }
}

// Erasing through one attached handle empties the store they all share, so a handle is borrowed
// just for this.
void HttpClient::clear_cookies() {
  if (!share_) return;
  CURL* h = static_cast<CURL*>(take_handle());
  if (!h) return;
  curl_easy_setopt(h, CURLOPT_COOKIELIST, "ALL");
  give_back(h);
}

std::shared_ptr<HttpClient> build_http_client(const std::string& user_agent) {
  auto client = std::make_shared<HttpClient>(user_agent);
  if (!client->valid()) return nullptr;
  return client;
}

}  // namespace ov
