/*
 * Fetches the update manifest into memory and the update package into a new file through
 * net::perform. Each request checks its address first, takes the common settings from feed_request
 * and adds its own size limit and deadline. The returned net::Exchange is then read in a fixed
 * order, from the specific causes to the general one, because the first match decides the message
 * the user sees. The download also has to close its file, and on failure remove it, before it
 * returns.
 */
#include "updates/fetch.h"

#include "net/transfer.h"
#include "net/url.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace ov::update {
namespace {

// Rounds up, so 1500 ms reads "2 seconds" and 1 ms reads "1 second", not 0.
std::string seconds(std::chrono::milliseconds ms) {
  auto s = (ms.count() + 999) / 1000;
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

// What both requests share. Redirects are followed to https addresses only.
net::Request feed_request(const std::string& url, const char* accept, const FetchLimits& limits,
                          const std::string& user_agent) {
  net::Request r;
  r.url = url;
  r.headers.emplace_back("Accept", accept);
  r.user_agent = user_agent;
  r.max_redirects = 5;
  r.redirect_protocols = "https";
  r.connect_deadline = limits.connect;
  // The manifest and the package are requested separately and share no connection.
  r.connection = net::Connection::single_use;
  return r;
}

}  // namespace

ov::Status feed_address_allowed(const std::string& url) {
  auto parsed = net::parse_url(url, {.any_scheme = true});
  if (!parsed) return ov::fail("The update feed address \"" + url + "\" is not a valid address.");
  const net::Url& u = parsed.value();
  if (u.scheme == "https" && !u.host.empty()) return ov::done();
  // Plain http passes only when the host is this machine, which lets a local feed work without a
  // certificate.
  if (u.scheme == "http" && net::is_loopback_host(u.host)) return ov::done();
  return ov::fail("The update feed address must use https.");
}

ov::Result<std::string> fetch_manifest(const std::string& url, const FetchLimits& limits,
                                            const std::string& user_agent) {
  if (auto allowed = feed_address_allowed(url); !allowed) return ov::fail(allowed.error());
  net::Request r = feed_request(url, "application/json", limits, user_agent);
  r.max_body_bytes = limits.max_manifest_bytes;
  r.deadline = limits.manifest;
  net::Exchange x = net::perform(r);
  if (x.no_client) return ov::fail("The update check could not start its network client.");
  // The flags come before `ok`, whose message is the general one and would hide the more exact
  // reason.
  if (x.too_large) return ov::fail("The update feed's manifest is larger than allowed.");
  if (x.timed_out)
    return ov::fail("The update feed did not answer within " + seconds(limits.manifest) + ".");
  if (!x.ok) return ov::fail("Could not reach the update feed: " + x.error);
  if (x.status < 200 || x.status > 299) return ov::fail("The update feed answered with status " + std::to_string(x.status) + ".");
  return std::move(x.body);
}

ov::Status download_package(const std::string& url, const std::filesystem::path& to, const FetchLimits& limits,
                                 const std::string& user_agent, const Progress& progress) {
  if (auto allowed = feed_address_allowed(url); !allowed) return allowed;
  // The "x" makes the open fail when the file exists. That return comes before any cleanup, so an
  // existing file is neither overwritten nor removed.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(to.c_str(), "wbx"), std::fclose);
  if (!file) return ov::fail("The update could not be saved in its staging folder.");
  net::Request r = feed_request(url, "application/octet-stream", limits, user_agent);
  r.max_body_bytes = limits.max_package_bytes;
  r.deadline = limits.download;
  // Fewer than one byte a second for the stall time ends the download.
  r.stall = std::chrono::seconds((limits.stall.count() + 999) / 1000);
  // Borrows the raw FILE, so it may only be called while `file` is open, that is until perform
  // returns. A short write, as on a full disk, answers false.
  r.body_sink = [f = file.get()](std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  };
  // An empty function is not passed on, so the request keeps its default.
  if (progress) r.progress = progress;
  net::Exchange x = net::perform(r);
  // Bytes still in the buffer can fail to reach the disk. The result is kept and judged last, so a
  // failed transfer is reported by its own cause.
  bool flushed = std::fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0;
  file.reset();
  // The file is closed by now, and an error while removing it is dropped in favour of `why`.
  auto failed = [&](std::string why) {
    std::error_code ec;
    std::filesystem::remove(to, ec);
    return ov::fail(std::move(why));
  };
  if (x.no_client) return failed("The update check could not start its network client.");
  // A status of 400 or more goes first, since its body is an error page whose size or early end
  // says nothing about the package.
  if (x.status >= 400) return failed("Download request failed with status: " + std::to_string(x.status));
  if (x.too_large) return failed("The update package is larger than allowed.");
  if (x.timed_out) return failed("The update download stalled or ran too long and was abandoned.");
  if (x.cut_short) return failed("The update download was cut short: " + x.error);
  if (!x.ok) return failed("Could not download the update: " + x.error);
  // Catches what is left outside 200 to 299, such as an answer of 304, whose body is not the
  // package.
  if (x.status < 200 || x.status > 299) return failed("Download request failed with status: " + std::to_string(x.status));
  if (!flushed) return failed("The update could not be saved in its staging folder.");
  return ov::done();
}

}  // namespace ov::update
