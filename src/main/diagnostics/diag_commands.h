// The diagnostics commands: structured events, free-text probe lines, the export for support,
// the launch event recorded at start-up, and the sign-up probe's test account.
#pragma once

#include "commands/commands.h"
#include "diagnostics/diag_log.h"
#include "common/result.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace webhost {
class App;
}

namespace ov {

inline constexpr std::size_t kProbeMessageChars = 2000;

// On when an argument ends in "-probe" or is exactly "--onboarding".
bool probe_mode(const std::vector<std::string>& args);
// The first `chars` Unicode characters of UTF-8 `text`; an ill-formed part counts as one.
std::string_view first_chars(std::string_view text, std::size_t chars);
// "<unix seconds> <first 2,000 characters of msg>"
std::string probe_line(std::string_view msg, std::chrono::system_clock::time_point now);
// Writes "[probe] msg" to standard output and the probe line to "probe.log" in `folder`;
// refused outside probe mode.
ov::Status record_probe(const std::filesystem::path& folder, const std::vector<std::string>& args,
                             std::string_view msg, WallClock& clock = system_wall_clock());

// The export: a header line, then "diagnostics.jsonl.1" and "diagnostics.jsonl" as they are.
std::string diagnostics_export_text(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

// The setup step's tidying and the "launch" event; failures are ignored.
void tidy_logs_and_record_launch(webhost::App& app, const AppState& state);

// The sign-up probe's account, from KV_SIGNUP_PROBE_EMAIL and KV_SIGNUP_PROBE_PASSWORD, only
// while "--signup-probe" is among the arguments.
ov::Result<nlohmann::json> signup_probe_account(const std::vector<std::string>& args);

Outcome cmd_diag_event(const Invocation& inv, CommandContext& ctx);
Outcome cmd_kv_diag(const Invocation& inv, CommandContext& ctx);
Outcome cmd_export_diagnostics(const Invocation& inv, CommandContext& ctx);
Outcome cmd_probe_signup_account(const Invocation& inv, CommandContext& ctx);

}  // namespace ov
