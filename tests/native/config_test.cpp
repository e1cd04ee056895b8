/*
 * Parses the application configuration built into the program and checks it against the
 * expectations written here, the command table, the build constants and the style sheet. The
 * permission test compares grants in both directions, so a missing grant fails as surely as a
 * surplus one. Each test parses its own copy through config(), so they share no state. The window
 * tests rely on order: main is first and overlay second.
 */
#include "build_config.h"
#include "commands/commands.h"
#include "webhost/config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <regex>
#include <sstream>

namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one.
webhost::AppConfig config() {
  auto c = webhost::parse_config(kAppConfigJson);
  EXPECT_TRUE(c) << (c ? "" : c.error());
  return c.value();
}

// What each window may call: exactly these, and nothing else of the program's commands.
const std::set<std::string> kMainCommands = {
    "api_base_url", "api_fetch", "api_fetch_abort", "app_version", "auth_load", "auth_sign_in", "auth_sign_out",
    "lensgate_bundled", "lensgate_frame", "lensgate_record", "lensgate_setup", "lensgate_state", "check_for_updates",
    "diag_event", "export_diagnostics", "launch_args", "media_permission_status", "open_external", "overlay_bounds",
    "overlay_focus", "overlay_hide", "overlay_set_always_on_top", "overlay_set_position", "overlay_set_size",
    "overlay_show", "probe_signup_account", "request_media_permission", "save_export", "save_recording", "save_stream_abort",
    "save_stream_begin", "save_stream_chunk", "save_stream_end", "set_keep_awake", "kv_diag", "kv_log",
    "update_staged"};
const std::set<std::string> kOverlayCommands = {"diag_event", "overlay_bounds"};
const std::set<std::string> kMainFacilities = {"event:emit",   "event:emit_to",  "event:listen",   "event:unlisten",
                                              "window:close", "dialog:message", "opener:open_url"};
const std::set<std::string> kOverlayFacilities = {"event:emit_to", "event:listen", "event:unlisten"};
// Includes names that neither window is granted, such as window:show and fs:write, so refusals are
// tested too. A facility absent from this list is not checked for either window, so a new one has
// to be added here.
const char* kAllFacilities[] = {"event:emit",     "event:emit_to", "event:listen",      "event:unlisten",
                               "window:close",   "window:show",   "dialog:message",    "dialog:save",
                               "opener:open_url", "fs:write",     "shell:execute"};

TEST(Config, WindowsInOrder) {
  auto c = config();
  // Must be an ASSERT: the indexing below would be out of range with fewer windows.
  ASSERT_EQ(c.windows.size(), 2u);
  const auto& main = c.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Orlavoce");
  EXPECT_EQ(main.width, 1180);
  EXPECT_EQ(main.height, 900);
  EXPECT_EQ(main.min_width, 900);
  EXPECT_EQ(main.min_height, 600);
  EXPECT_TRUE(main.visible);
  const auto& overlay = c.windows[1];
  EXPECT_EQ(overlay.label, "overlay");
  EXPECT_EQ(overlay.url, "overlay.html");
  EXPECT_EQ(overlay.title, "Orlavoce \u2014 On Air");
  EXPECT_EQ(overlay.width, 1000);
  EXPECT_EQ(overlay.height, 650);
  EXPECT_EQ(overlay.min_width, 320);
  EXPECT_EQ(overlay.min_height, 200);
  EXPECT_FALSE(overlay.visible);
  EXPECT_FALSE(overlay.focus);
  // Both values come from the build's macros, so the configuration and the build have to agree.
  EXPECT_EQ(c.version, OV_VERSION);
  EXPECT_EQ(c.identifier, OV_IDENTIFIER);
}

TEST(Config, EachWindowMayCallExactlyItsCommandsAndFacilities) {
  auto c = config();
  std::set<std::string> known;
  for (const auto& cmd : ov::command_table()) known.insert(std::string(cmd.name));
  // Every grant names a command the program has (a typo would grant nothing and hide it).
  for (const auto& [label, granted] : c.permissions)
    for (const auto& cmd : granted.commands) EXPECT_TRUE(known.count(cmd)) << label << " is granted unknown " << cmd;
  // Every command of the program, and a few names it does not have, against each window.
  std::set<std::string> asked = known;
  // Near misses show that matching is exact: upper case, a trailing space, an unknown name and the
  // empty string must all be refused.
  for (const char* other : {"API_FETCH", "api_fetch ", "shell_execute", ""}) asked.insert(other);
  for (const auto& cmd : asked) {
    // count(cmd) == 1 is the expected answer. For "overlay_show" it is true for main and false for
    // overlay, so the same name is checked as a grant in one window and a refusal in the other.
    EXPECT_EQ(webhost::may_call_command(c, "main", cmd), kMainCommands.count(cmd) == 1) << "main: " << cmd;
    EXPECT_EQ(webhost::may_call_command(c, "overlay", cmd), kOverlayCommands.count(cmd) == 1) << "overlay: " << cmd;
    // A label without a configured window gets nothing, even for commands that main may call.
    EXPECT_FALSE(webhost::may_call_command(c, "somewhere", cmd)) << cmd;
  }
  // Needed because asked is built from known: a name in kMainCommands that the program lacks would
  // otherwise not be asked about, and the comparison above would miss it.
  for (const auto& cmd : kMainCommands) EXPECT_TRUE(known.count(cmd)) << cmd;
  for (const char* f : kAllFacilities) {
    EXPECT_EQ(webhost::may_use_facility(c, "main", f), kMainFacilities.count(f) == 1) << "main: " << f;
    EXPECT_EQ(webhost::may_use_facility(c, "overlay", f), kOverlayFacilities.count(f) == 1) << "overlay: " << f;
  }
}

// Underscores in the command name become hyphens, and the prefix is joined on with another hyphen.
TEST(Config, PermissionIds) {
  EXPECT_EQ(webhost::permission_id("allow", "api_fetch"), "allow-api-fetch");
  EXPECT_EQ(webhost::permission_id("deny", "api_fetch"), "deny-api-fetch");
  EXPECT_EQ(webhost::permission_id("allow", "lensgate_bundled"), "allow-lensgate-bundled");
}

TEST(Config, SecurityPolicyText) {
  auto c = config();
  // The whole policy is compared, so an added source or a changed directive order fails.
  // Directives are in alphabetical order, and the relay origin from the build constants is the
  // last source of connect-src.
  std::string expected = std::string(
                             "base-uri 'self'; child-src 'self'; connect-src 'self' ipc: ") +
                         OV_VOICE_RELAY_ORIGIN +
                         "; default-src 'self'; font-src 'self'; form-action 'none'; frame-src 'self'; img-src 'self' "
                         "data: blob:; media-src 'self' blob: mediastream:; object-src 'none'; script-src 'self'; "
                         "style-src 'self' 'unsafe-inline'; worker-src 'self' blob:";
  EXPECT_EQ(webhost::csp_text(c), expected);
  std::string with = webhost::csp_text_with_script_hashes(c, {"'sha256-abc='"});
  // Searching through to the end of style-src shows that the hash lands at the end of script-src
  // and does not leak into the next directive.
  EXPECT_NE(with.find("script-src 'self' 'sha256-abc='; style-src 'self' 'unsafe-inline';"), std::string::npos);
}

}  // namespace

// The web views paint the page's own background from the start (no white window while the
// page loads), so the configured colours are the pages' first ones.
TEST(Config, WindowsStartInTheirPagesBackground) {
  // Read from the source tree at run time, so the sources must still be at OV_SOURCE_DIR when the
  // test runs.
  std::ifstream in(std::string(OV_SOURCE_DIR) + "/app/css/tokens.css");
  ASSERT_TRUE(in) << "app/css/tokens.css";
  std::stringstream css;
  css << in.rdbuf();
  // Returns the first six-digit colour given to the custom property: "--bg: #0a0b0c" yields
  // "#0a0b0c". The colon in the pattern keeps "bg" from matching a longer name that starts with
  // it. A property that is absent or uses three digits yields an empty string.
  auto first = [&](const char* name) {
    std::smatch m;
    // Has to be a named string: the match results point into it, so it must outlive m.
    std::string text = css.str();
    std::regex re(std::string("--") + name + R"(:\s*(#[0-9A-Fa-f]{6}))");
    return std::regex_search(text, m, re) ? m[1].str() : std::string();
  };
  auto c = config();
  ASSERT_EQ(c.windows.size(), 2u);
  // Compared as text, so the configuration and the style sheet must also agree in the letter case
  // of the hex digits.
  EXPECT_EQ(c.windows[0].background, first("bg"));
  EXPECT_EQ(c.windows[1].background, first("pbg"));
}
