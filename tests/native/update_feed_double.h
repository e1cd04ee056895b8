// Runs the update-feed double (tests/doubles/update-feed/cli.js) as a child process for
// native tests and talks to its control surface. The child exits when this process goes
// away, since it watches its standard input.
#pragma once

#include "http_client.h"

#include <glib.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace ovtest {

class UpdateFeedDouble {
 public:
  UpdateFeedDouble() {
    std::string here = __FILE__;
    std::string root = here.substr(0, here.rfind("/tests/native/"));
    std::string script = root + "/tests/doubles/update-feed/cli.js";
    const char* node = std::getenv("NODE");
    std::string node_bin = node && *node ? node : "node";
    gchar* argv[] = {const_cast<gchar*>(node_bin.c_str()), const_cast<gchar*>(script.c_str()),
                     const_cast<gchar*>("--port"), const_cast<gchar*>("0"), const_cast<gchar*>("--watch-stdin"),
                     nullptr};
    GError* error = nullptr;
    int out_fd = -1;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                  nullptr, &pid_, &stdin_fd_, &out_fd, nullptr, &error)) {
      std::string why = error ? error->message : "unknown";
      g_clear_error(&error);
      throw std::runtime_error("cannot start the update-feed double: " + why);
    }
    std::string line;
    char c;
    while (read(out_fd, &c, 1) == 1 && c != '\n') line += c;
    close(out_fd);
    if (line.rfind("http://", 0) != 0) throw std::runtime_error("the update-feed double did not start: " + line);
    url_ = line;
    control_ = ov::build_http_client("update-feed-control");
  }

  ~UpdateFeedDouble() {
    if (stdin_fd_ >= 0) close(stdin_fd_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      g_spawn_close_pid(pid_);
    }
  }

  const std::string& url() const { return url_; }
  std::string manifest_url() const { return url_ + "/latest.json"; }

  nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr) {
    ov::HttpRequest req;
    req.method = method;
    req.url = url_ + "/__control" + path;
    if (!body.is_null()) {
      req.body = body.dump();
      req.headers.emplace_back("content-type", "application/json");
    }
    ov::HttpResult r = control_->perform(req);
    if (!r.reply) throw std::runtime_error("control " + path + ": " + r.error);
    if (r.reply->status != 200) throw std::runtime_error("control " + path + ": " + r.reply->body);
    return nlohmann::json::parse(r.reply->body);
  }

  void reset() { call("POST", "/reset"); }
  // {version, entries, signedVersion, key: "good"|"other", tamper, truncateSigned, prehashed, platform}
  void publish(const nlohmann::json& spec) { call("POST", "/release", spec); }
  void faults(const nlohmann::json& spec) { call("POST", "/faults", spec); }
  nlohmann::json log() { return call("GET", "/log"); }
  std::string pubkey(const std::string& which = "good") { return call("GET", "/pubkey")[which]; }

 private:
  GPid pid_ = 0;
  int stdin_fd_ = -1;
  std::string url_;
  std::shared_ptr<ov::HttpClient> control_;
};

}  // namespace ovtest
