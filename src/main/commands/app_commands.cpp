#include "commands/app_commands.h"

#include "api/api_base.h"
#include "build_config.h"
#include "webhost/app.h"

#include <glib.h>

#include <cstdio>
#include <mutex>

namespace ov {
std::vector<std::string> launch_args_of(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

void write_stdout_line(std::string_view line) {
  // The process has one standard output: every writer takes this lock.
  static std::mutex stdout_mutex;
  std::lock_guard<std::mutex> g(stdout_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

Outcome cmd_kv_log(const Invocation& inv, CommandContext&) {
  std::string level, msg;
  auto level_arg = read_text(inv, "level");
  if (!level_arg) return Outcome::failure(level_arg.error());
  level = std::move(level_arg).value();
  auto msg_arg = read_text(inv, "msg");
  if (!msg_arg) return Outcome::failure(msg_arg.error());
  msg = std::move(msg_arg).value();
  write_stdout_line("[webview:" + level + "] " + msg);
  return Outcome::success();
}

Outcome cmd_launch_args(const Invocation&, CommandContext& ctx) { return Outcome::success(ctx.state.launch_args); }

Outcome cmd_app_version(const Invocation&, CommandContext&) { return Outcome::success(OV_VERSION); }

namespace {

// The opened address may carry a one-time sign-in code: only over https, or plain http to
// this machine's own local service.
bool secure_base(const std::string& base) {
  GUri* uri = g_uri_parse(base.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  if (scheme == "https") return !host.empty();
  return scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "::1");
}

bool plain_path(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.rfind("//", 0) == 0 || path.rfind("/\\", 0) == 0) return false;
  for (unsigned char c : path)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

ov::Result<std::string> external_url_for(const std::string& path) {
  if (!plain_path(path)) return ov::fail("path must be root-relative");
  std::string base = api_base();
  if (!secure_base(base)) return ov::fail("the website address is neither https nor this machine's own service");
  return base + path;
}

Outcome cmd_open_external(const Invocation& inv, CommandContext& ctx) {
  std::string path;
  auto path_arg = read_text(inv, "path");
  if (!path_arg) return Outcome::failure(path_arg.error());
  path = std::move(path_arg).value();
  auto url = external_url_for(path);
  if (!url) return Outcome::failure(url.error());
  if (auto opened = ctx.app.open_url(url.value()); !opened) return Outcome::failure(opened.error());
  return Outcome::success();
}

}  // namespace ov
