/*
 * Answers the commands for page logging, launch arguments, the version and opening a website page
 * outside the app. The first three reply directly from their arguments, the shared state or a
 * build constant. Opening a page takes only a path from the caller: external_url_for checks it,
 * checks the configured base address, and joins the two.
 */
#include "commands/app_commands.h"

#include "api/api_base.h"
#include "build_config.h"
#include "net/url.h"
#include "webhost/app.h"


namespace ov {
std::vector<std::string> launch_args_of(int argc, char** argv) {
  std::vector<std::string> args;
  // Starts at 1 to skip the program's path; an argc of 0 or 1 gives an empty list.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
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
  auto url = net::parse_url(base);
  if (!url) return false;
  // https needs some host name, while http passes only for a loopback host.
  if (url.value().scheme == "https") return !url.value().host.empty();
  return url.value().scheme == "http" && net::is_loopback_host(url.value().host);
}

bool plain_path(const std::string& path) {
  // Browsers read a start of "//" or "/\" as the address of another host, so both are refused
  // along with an empty or relative path.
  if (path.empty() || path[0] != '/' || path.rfind("//", 0) == 0 || path.rfind("/\\", 0) == 0) return false;
  // Read as unsigned so that UTF-8 bytes from 0x80 up are not negative and caught by the test for
  // spaces and control characters.
  for (unsigned char c : path)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

ov::Result<std::string> external_url_for(const std::string& path) {
  if (!plain_path(path)) return ov::fail("path must be root-relative");
  std::string base = api_base();
  if (!secure_base(base)) return ov::fail("the website address is neither https nor this machine's own service");
  // Joined as plain text; the leading slash required above keeps the path from lengthening the
  // host name in the base.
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
