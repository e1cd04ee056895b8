/*
 * Runs one blocking HTTP exchange: perform_on turns a Request into libcurl options, and the
 * callbacks fill an Exchange while curl_easy_perform runs. They share a Collected in perform_on's
 * frame and run on the calling thread, so it needs no lock. Afterwards the libcurl result code and
 * the callbacks' flags together decide the outcome. perform wraps this in a handle of its own; a
 * caller with a longer-lived handle uses perform_on directly.
 */
#include "net/transfer.h"

#include "common/text.h"
#include "net/curl_global.h"
#include "net/easy.h"

namespace ov::net {

namespace {

// What one transfer collects: the headers of the last response (a new status line, as after
// an interim 100, a proxy's CONNECT answer or a followed redirect, starts the list again;
// trailers are ignored).
struct Collected {
  const Request* request = nullptr;
  Exchange* exchange = nullptr;
  long line_status = 0;  // of the status line being read
  // Set by the first body chunk; header lines that come later are trailers.
  bool in_body = false;
  // Set by on_header once the final status rules the body out; on_body then stops the transfer at
  // its first chunk.
  bool skip_body = false;
  bool sink_failed = false;
};

std::string_view trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// Gets one header line at a time. Returning any count but the full length would make libcurl end
// the transfer, so lines that are ignored still report it.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Collected*>(user);
  std::string_view line(data, size * count);
  if (c->in_body) return line.size();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  HeaderList& headers = c->exchange->headers;
  // Starting over here keeps the headers of "HTTP/1.1 100 Continue" out of the 200 that follows.
  // The status is the three characters after the first space, and 0 when there is none.
  if (line.rfind("HTTP/", 0) == 0) {
    headers.clear();
    c->exchange->answered = false;
    auto sp = line.find(' ');
    c->line_status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line.empty()) {
    // Informational replies (1xx) are followed by the real one.
    if (c->line_status >= 200) {
      c->exchange->answered = true;
      bool success = c->line_status >= 200 && c->line_status <= 299;
      // A redirect that libcurl is going to follow is not final, so its body must not stop the
      // transfer. With read_error_bodies false, a 302 is skipped when max_redirects is 0 but not
      // when it is 3.
      bool followed = c->request->max_redirects > 0 && c->line_status >= 300 && c->line_status <= 399;
      if (!success && !followed && !c->request->read_error_bodies) c->skip_body = true;
    }
  } else if (line.front() == ' ' || line.front() == '\t') {
    if (!headers.empty()) {  // a folded continuation of the previous header
      headers.back().second += ' ';
      headers.back().second += trim(line);
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Collected*>(user);
  size_t n = size * count;
  c->in_body = true;
  if (c->skip_body) return 0;  // the status alone answers
  Exchange& x = *c->exchange;
  // Testing n first keeps the subtraction from wrapping below zero, and subtracting avoids an
  // overflowing sum. With a cap of 100, 60 received and a chunk of 50, 60 > 50 ends the transfer,
  // and no part of that chunk is kept.
  if (n > c->request->max_body_bytes || x.received > c->request->max_body_bytes - n) {
    x.too_large = true;
    return 0;  // ends the transfer with a write error
  }
  x.received += n;
  if (c->request->body_sink) {
    // The sink's bytes count towards the cap as well, but are not added to x.body.
    if (c->request->body_sink(std::string_view(data, n))) return n;
    c->sink_failed = true;
    return 0;
  }
  x.body.append(data, n);
  return n;
}

// libcurl calls this at least once a second during a transfer, also while nothing moves.
int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* c = static_cast<Collected*>(user);
  // A non-zero answer makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK, which perform_on
  // reports as `cancelled`.
  if (c->request->cancel && c->request->cancel->load()) return 1;
  if (c->request->progress) c->request->progress(static_cast<std::uint64_t>(now), static_cast<std::uint64_t>(total));
  return 0;
}

struct SlistGuard {
  curl_slist* list = nullptr;
  ~SlistGuard() { curl_slist_free_all(list); }
  bool add(const std::string& line) {
    // A failed append returns null and leaves the old list intact, so `list` is replaced only on
    // success and the destructor can still free it.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
};

}  // namespace

namespace detail {

Exchange perform_on(CURL* h, const Request& request) {
  Exchange x;
  SlistGuard list;
  bool has_content_type = false, has_expect = false;
  // Once an append fails this stays false, the later ones are skipped, and the request is reported
  // as out of memory without being sent.
  bool ok = true;
  for (const auto& [name, value] : request.headers) {
    if (text::iequals(name, "content-type")) has_content_type = true;
    if (text::iequals(name, "expect")) has_expect = true;
    // "Name;" is libcurl's way to send a header with an empty value.
    ok = ok && list.add(value.empty() ? name + ";" : name + ": " + value);
  }
  // A name with a bare colon removes libcurl's own header. Otherwise it may announce a larger body
  // with "Expect: 100-continue" and wait for the server before sending it.
  if (!has_expect) ok = ok && list.add("Expect:");
  if (request.body && !has_content_type) ok = ok && list.add("Content-Type:");  // no form-data default

  Collected collected{&request, &x};
  char errbuf[CURL_ERROR_SIZE];
  // libcurl may fail without writing a message; the zero lets the end of this function tell and
  // fall back to the general text for the code.
  errbuf[0] = 0;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time-outs, which would not suit a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (request.max_redirects > 0) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, request.redirect_protocols.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (!request.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
  if (!request.proxy) {
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    // "*" matches every host, so a proxy named in the environment is not used either.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &collected);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &collected);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.list);
  if (request.cancel || request.progress) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &collected);
  }
  if (request.deadline) {
    long ms = static_cast<long>(request.deadline->count());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms > 0 ? ms : 1L);  // 0 would mean "no limit"
  }
  if (request.connect_deadline) {
    long ms = static_cast<long>(request.connect_deadline->count());
    // Zero would choose libcurl's default connect time-out here, so a spent deadline becomes 1 ms.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms > 0 ? ms : 1L);
  }
  if (request.stall) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall->count()));
  }
  // `single_use` gets both options: it neither takes over an open connection nor leaves its own
  // behind.
  if (request.connection != Connection::reuse) curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  if (request.connection == Connection::single_use) curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);

  const std::string& method = request.method;
  if (method == "HEAD") {
    // With only the method name changed to HEAD, libcurl would wait for a body that never comes.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.body || method == "POST" || method == "PUT" || method == "PATCH") {
    // libcurl reads the body during perform: point at storage that outlives it
    const char* data = request.body ? request.body->data() : "";
    curl_off_t size = request.body ? static_cast<curl_off_t>(request.body->size()) : 0;
    // The explicit size lets the body hold zero bytes, as libcurl would otherwise measure it as a
    // C string. A POST without a body goes out with length 0.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
    // POSTFIELDS alone would make this a POST; the real name, such as PUT or a GET that has a
    // body, is put back here.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  CURLcode rc = ok ? curl_easy_perform(h) : CURLE_OUT_OF_MEMORY;
  // Read whatever the result code is, so a transfer that fails midway still reports its status; it
  // is 0 if none came.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &x.status);
  // The handle outlives this call: nothing may point into this frame afterwards.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);

  // on_body broke the transfer off on purpose, so the write error this leaves in `rc` is not a
  // failure.
  if (collected.skip_body) {
    x.ok = true;
    x.body.clear();
    return x;
  }
  // An HTTP error status is still `ok`: a 404 that was read to its end gives CURLE_OK. A body over
  // the cap is not, because on_body made libcurl stop with a write error.
  x.ok = rc == CURLE_OK;
  x.timed_out = rc == CURLE_OPERATION_TIMEDOUT;
  x.cancelled = rc == CURLE_ABORTED_BY_CALLBACK;
  x.cut_short = rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR;
  if (!x.ok) x.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  return x;
}

}  // namespace detail

Exchange perform(const Request& request) {
  // The global set-up has to come before the first handle. This handle has no share attached, so
  // the session's cookies are neither sent nor changed.
  CURL* h = curl_ready() ? curl_easy_init() : nullptr;
  if (!h) {
    Exchange x;
    x.no_client = true;
    x.error = "out of memory";
    return x;
  }
  Exchange x = detail::perform_on(h, request);
  curl_easy_cleanup(h);
  return x;
}

}  // namespace ov::net
