/*
 * Splits URL text into its parts with libcurl's URL parser and decides from text alone whether a
 * host means this machine. parse_url loads an optional base and then the URL into one handle, so
 * the parser resolves the second against the first, and reads the parts back from it. The loopback
 * test shares nothing with the parser and looks up no name.
 */
#include "net/url.h"

#include "common/text.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <memory>

namespace ov::net {

namespace {

struct Handle {
  CURLU* u = curl_url();
  ~Handle() { curl_url_cleanup(u); }
  // True when the part is there; `out` holds it then.
  bool get(CURLUPart part, std::string& out, unsigned flags = 0) const {
    char* s = nullptr;
    CURLUcode rc = curl_url_get(u, part, &s, flags);
    // The parser allocates the text in `s`, so it is copied into `out` and released with
    // curl_free, which accepts null.
    if (rc == CURLUE_OK && s) out = s;
    curl_free(s);
    return rc == CURLUE_OK;
  }
};

}  // namespace

ov::Result<Url> parse_url(std::string_view url, const UrlOptions& options) {
  Handle h;
  if (!h.u) return ov::fail("out of memory");
  unsigned flags = options.any_scheme ? CURLU_NON_SUPPORT_SCHEME : 0;
  CURLUcode rc = CURLUE_OK;
  if (options.base) rc = curl_url_set(h.u, CURLUPART_URL, options.base->c_str(), flags);
  if (rc == CURLUE_OK) rc = curl_url_set(h.u, CURLUPART_URL, std::string(url).c_str(), flags);
  if (rc != CURLUE_OK) return ov::fail(curl_url_strerror(rc));
  Url out;
  std::string ignored;
  if (!h.get(CURLUPART_URL, out.url) || !h.get(CURLUPART_SCHEME, out.scheme)) return ov::fail("malformed URL");
  if (!h.get(CURLUPART_HOST, out.host)) return ov::fail(curl_url_strerror(CURLUE_NO_HOST));
  out.port_written = h.get(CURLUPART_PORT, out.port);
  // An https URL without a port gets "443" here while port_written stays false.
  if (!out.port_written) h.get(CURLUPART_PORT, out.port, CURLU_DEFAULT_PORT);
  h.get(CURLUPART_PATH, out.path);
  out.has_user = h.get(CURLUPART_USER, ignored);
  out.has_password = h.get(CURLUPART_PASSWORD, ignored);
  out.scheme = text::ascii_lower(out.scheme);
  out.host = text::ascii_lower(out.host);
  return out;
}

bool is_loopback_host(std::string_view host_text) {
  std::string host(host_text);
  // inet_aton may accept an address followed by white space and more text, so such input is
  // refused first.
  if (host.find_first_of(" \t\n\r\f\v") != std::string::npos) return false;
  if (text::iequals(host, "localhost")) return true;  // resolved to loopback by libcurl and the system
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.find(':') != std::string::npos) {
    // inet_pton takes no zone, so "::1%lo" is cut to "::1".
    if (auto zone = host.find('%'); zone != std::string::npos) host.resize(zone);
    in6_addr a6{};
    if (inet_pton(AF_INET6, host.c_str(), &a6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
  }
  in_addr a4{};
  if (inet_aton(host.c_str(), &a4) != 1) return false;  // the forms the resolver takes ("127.1" too)
  return (ntohl(a4.s_addr) >> 24) == 127;
}

}  // namespace ov::net
