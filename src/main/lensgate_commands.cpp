/*
 * Connects the camera commands to the lensgate functions. Commands with arguments read them first
 * and stop at the first that fails, then call into lensgate and turn the result into an Outcome.
 * The built-in service is started through builtin_service_session, which one command calls
 * directly and the setup command hands on as a callback.
 */
#include "lensgate_commands.h"

#include "bounded_step.h"
#include "lensgate/bridge_client.h"
#include "lensgate/setup_call.h"
#include "webhost/app.h"

#include <cstdlib>

namespace ov {

namespace {

// The optional consent to send a typed token over plain http to another machine.
std::optional<std::string> read_consent(const Invocation& inv, bool& out) {
  // Cleared first, so a missing "plainHttp" means no consent and is not an error. A value that is
  // present must pass read_bool.
  out = false;
  if (!inv.args.is_object() || !inv.args.contains("plainHttp")) return std::nullopt;
  return read_bool(inv, "plainHttp", out);
}

std::optional<std::string> read_call(const Invocation& inv, lensgate::BridgeCall& call) {
  // The optional carries an error message, so an empty one means success. The first failing
  // argument ends the reading, leaving `call` partly filled.
  if (auto e = read_text(inv, "address", call.address)) return e;
  if (auto e = read_text(inv, "token", call.token)) return e;
  return read_consent(inv, call.plain_http_consent);
}

}  // namespace

// The two functions are run later, by the launch. data_dir holds a reference to `app`, which must
// outlive the returned environment.
lensgate::LaunchEnv camera_launch_env(webhost::App& app) {
  lensgate::LaunchEnv env;
  env.resources_dir = []() -> ov::Result<std::filesystem::path> {
#ifdef OV_TEST_HOOKS
    // Test builds may run another runtime in the built-in service's place.
    if (const char* dir = std::getenv("OV_TEST_RESOURCES_DIR"); dir && *dir) return std::filesystem::path(dir);
#endif
    return lensgate::program_resources_dir();
  };
  env.data_dir = [&app]() -> ov::Result<std::filesystem::path> {
    // An exception from data_dir becomes an error result, so the launch sees a single kind of
    // failure.
    try {
      return app.data_dir();
    } catch (...) {
      return ov::fail("Missing application data directory");
    }
  };
  return env;
}

ov::Result<nlohmann::json> builtin_service_session(AppState& state, webhost::App& app) {
  auto lensgate = state.lensgate;
  if (!lensgate) return ov::fail("Camera service lock failed");
  // Sends the launch to the application's blocking workers instead of running it on the calling
  // thread.
  PostBlocking post = [&app](std::function<void()> fn) { app.blocking().post(std::move(fn)); };
  lensgate::LaunchEnv env = camera_launch_env(app);
  using Launch = ov::Result<nlohmann::json>;
  // A launch waits at most its own 15 s, after any launch already holding the lock.
  auto outcome = run_bounded<Launch>(post, std::chrono::steady_clock::now() + std::chrono::minutes(2),
                                     [lensgate, env] { return lensgate::launch_builtin_service(*lensgate, env); });
  // A wait that ended early and a step without a value share this message. A launch that finished
  // with its own error passes through below with that error intact.
  if (outcome.end != StepEnd::done || !outcome.value) return ov::fail("Camera startup interrupted");
  return std::move(*outcome.value);
}

Outcome cmd_lensgate_bundled(const Invocation&, CommandContext& ctx) {
  auto record = builtin_service_session(ctx.state, ctx.app);
  if (!record) return Outcome::failure(record.error());
  const nlohmann::json& r = record.value();
  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  // Both keys are written even when the record lacks them, with null as the value, so a reader
  // need not test for their presence.
  info["address"] = r.contains("address") ? nlohmann::ordered_json(r["address"].get<std::string>()) : nullptr;
  // The record uses the sorted JSON type and the answer the ordered one, so the value is carried
  // across as text.
  info["sony"] = r.contains("sony") ? nlohmann::ordered_json::parse(r["sony"].dump()) : nlohmann::ordered_json(nullptr);
  // The caller receives a fixed placeholder here; nothing is read from the record for it.
  info["token"] = lensgate::kPlaceholderToken;
  return Outcome::success(std::move(info));
}

Outcome cmd_lensgate_state(const Invocation& inv, CommandContext& ctx) {
  lensgate::BridgeCall call;
  if (auto e = read_call(inv, call)) return Outcome::failure(*e);
  auto reply = lensgate::lensgate_state(*ctx.state.lensgate, call);
  if (!reply) return Outcome::failure(reply.error());
  return Outcome::success(std::move(reply.value()));
}

Outcome cmd_lensgate_record(const Invocation& inv, CommandContext& ctx) {
  lensgate::BridgeCall call;
  std::string camera_id;
  bool start = false;
  if (auto e = read_text(inv, "address", call.address)) return Outcome::failure(*e);
  if (auto e = read_text(inv, "token", call.token)) return Outcome::failure(*e);
  // Read before the consent, which is why read_call is not used: a bad cameraId or start is
  // reported ahead of a bad plainHttp.
  if (auto e = read_text(inv, "cameraId", camera_id)) return Outcome::failure(*e);
  if (auto e = read_bool(inv, "start", start)) return Outcome::failure(*e);
  if (auto e = read_consent(inv, call.plain_http_consent)) return Outcome::failure(*e);
  auto reply = lensgate::lensgate_record(*ctx.state.lensgate, call, camera_id, start);
  if (!reply) return Outcome::failure(reply.error());
  return Outcome::success(std::move(reply.value()));
}

Outcome cmd_lensgate_frame(const Invocation& inv, CommandContext& ctx) {
  lensgate::BridgeCall call;
  std::string camera_id;
  if (auto e = read_text(inv, "address", call.address)) return Outcome::failure(*e);
  if (auto e = read_text(inv, "token", call.token)) return Outcome::failure(*e);
  // As in the record command, a bad cameraId is reported before a bad plainHttp.
  if (auto e = read_text(inv, "cameraId", camera_id)) return Outcome::failure(*e);
  if (auto e = read_consent(inv, call.plain_http_consent)) return Outcome::failure(*e);
  auto bytes = lensgate::lensgate_frame(*ctx.state.lensgate, call, camera_id);
  if (!bytes) return Outcome::failure(bytes.error());
  return Outcome::success(nlohmann::ordered_json(bytes.value()));
}

Outcome cmd_lensgate_setup(const Invocation& inv, CommandContext& ctx) {
  std::string operation;
  nlohmann::json payload;
  if (auto e = read_text(inv, "operation", operation)) return Outcome::failure(*e);
  if (auto e = read_json(inv, "payload", payload)) return Outcome::failure(*e);
  AppState& state = ctx.state;
  webhost::App& app = ctx.app;
  // Passed as a callback, so the service is started only if lensgate_setup asks for a session. It
  // captures references to the state and the application, and must not be kept beyond their
  // lifetime.
  auto reply = lensgate::lensgate_setup([&state, &app] { return builtin_service_session(state, app); }, operation, payload);
  if (!reply) return Outcome::failure(reply.error());
  return Outcome::success(nlohmann::ordered_json::parse(reply.value().dump()));
}

}  // namespace ov
