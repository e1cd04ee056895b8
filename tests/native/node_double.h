// Runs one of the node doubles under tests/doubles/ as a child process for native tests and
// talks to its control surface. The child prints its URL first and exits when this process
// goes away, since it watches its standard input.
#pragma once

#include "net/http_client.h"

#include <glib.h>
#include <nlohmann/json.hpp>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace ovtest {

class NodeDouble {
 public:
  // `cli` is the double's script below tests/doubles/, e.g. "account-service/cli.js".
  NodeDouble(const std::string& name, const std::string& cli) {
    std::string here = __FILE__;
    std::string root = here.substr(0, here.rfind("/tests/native/"));
    std::string script = root + "/tests/doubles/" + cli;
    const char* node = std::getenv("NODE");
    std::string node_bin = node && *node ? node : "node";
    gchar* argv[] = {const_cast<gchar*>(node_bin.c_str()), const_cast<gchar*>(script.c_str()),
                     const_cast<gchar*>("--port"), const_cast<gchar*>("0"),
                     const_cast<gchar*>("--watch-stdin"), nullptr};
    GError* error = nullptr;
    int out_fd = -1;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                  nullptr, nullptr, &pid_, &stdin_fd_, &out_fd, nullptr, &error)) {
      std::string why = error ? error->message : "unknown";
      g_clear_error(&error);
      throw std::runtime_error("cannot start the " + name + ": " + why);
    }
    std::string line;
    char c;
    while (read(out_fd, &c, 1) == 1 && c != '\n') line += c;
    close(out_fd);
    if (line.rfind("http://", 0) != 0) throw std::runtime_error("the " + name + " did not start: " + line);
    url_ = line;
    control_ = ov::net::build_http_client(name + "-control");
  }

  NodeDouble(const NodeDouble&) = delete;
  NodeDouble& operator=(const NodeDouble&) = delete;

  ~NodeDouble() {
    if (stdin_fd_ >= 0) close(stdin_fd_);  // the double stops when its input closes
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      g_spawn_close_pid(pid_);
    }
  }

  const std::string& url() const { return url_; }

  nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr) {
    ov::net::HttpRequest req;
    req.method = method;
    req.url = url_ + "/__control" + path;
    if (!body.is_null()) {
      req.body = body.dump();
      req.headers.emplace_back("content-type", "application/json");
    }
    ov::net::HttpResult r = control_->perform(req);
    if (!r.reply) throw std::runtime_error("control " + path + ": " + r.error);
    if (r.reply->status != 200) throw std::runtime_error("control " + path + ": " + r.reply->body);
    return nlohmann::json::parse(r.reply->body);
  }

 private:
  GPid pid_ = 0;
  int stdin_fd_ = -1;
  std::string url_;
  std::shared_ptr<ov::net::HttpClient> control_;
};

}  // namespace ovtest
