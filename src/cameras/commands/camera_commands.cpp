/*
 * Reads the arguments of the camera commands, calls the service or bridge functions and wraps
 * their results as an Outcome. State, record and frame take address, token and consent from the
 * caller through read_call, while bundled and setup get their session from
 * builtin_service_session, which runs the launch on the blocking pool. A handler stops at the
 * first argument that fails and returns that error text.
 */
#include "cameras/commands/camera_commands.h"

#include "commands/bounded_step.h"
#include "cameras/bridge/bridge_client.h"
#include "cameras/bridge/setup_call.h"
#include "webhost/app.h"

#include <cstdlib>

namespace ov {

namespace {

// The optional consent to send a typed token over plain http to another machine.
ov::Result<bool> read_consent(const Invocation& inv) {
  // An absent argument means no consent. One that is present goes through read_bool, whose error
  // fails the call instead of counting as a no.
  if (!inv.args.is_object() || !inv.args.contains("plainHttp")) return false;
  return read_bool(inv, "plainHttp");
}

// With several bad arguments the first in the order address, token, consent decides the error.
ov::Result<cameras::BridgeCall> read_call(const Invocation& inv) {
  cameras::BridgeCall call;
  auto address = read_text(inv, "address");
  if (!address) return ov::fail(address.error());
  call.address = std::move(address).value();
  auto token = read_text(inv, "token");
  if (!token) return ov::fail(token.error());
  call.token = std::move(token).value();
  auto consent = read_consent(inv);
  if (!consent) return ov::fail(consent.error());
  call.plain_http_consent = consent.value();
  return call;
}

}  // namespace

cameras::LaunchEnv camera_launch_env(webhost::App& app) {
  cameras::LaunchEnv env;
  env.resources_dir = []() -> ov::Result<std::filesystem::path> {
#ifdef OV_TEST_HOOKS
    // Test builds may run another runtime in the built-in service's place.
    if (const char* dir = std::getenv("OV_TEST_RESOURCES_DIR"); dir && *dir) return std::filesystem::path(dir);
#endif
    return cameras::program_resources_dir();
  };
  // The closure keeps a reference to app, so app must outlive the returned LaunchEnv and its
  // copies.
  env.data_dir = [&app]() -> ov::Result<std::filesystem::path> {
    // Turns an exception into an error result, the only kind of failure launch_builtin_service
    // checks for here.
    try {
      return app.data_dir();
    } catch (...) {
      return ov::fail("Missing application data directory");
    }
  };
  return env;
}

ov::Result<nlohmann::json> builtin_service_session(AppState& state, webhost::App& app) {
  auto service = state.camera_service;
  if (!service) return ov::fail("Camera service lock failed");
  // The job posted below captures copies of service and env, so it uses no local variable of this
  // function if the wait ends before the job does. It still reaches app by reference through env.
  PostBlocking post = [&app](std::function<void()> fn) { app.blocking().post(std::move(fn)); };
  cameras::LaunchEnv env = camera_launch_env(app);
  using Launch = ov::Result<nlohmann::json>;
  // A launch waits at most its own 15 s, after any launch already holding the lock.
  auto outcome = run_bounded<Launch>(post, std::chrono::steady_clock::now() + std::chrono::minutes(2),
                                     [service, env] { return cameras::launch_builtin_service(*service, env); });
  // This text means the step did not finish or left no value. A launch that ran and failed comes
  // back through the last line with its own error.
  if (outcome.end != StepEnd::done || !outcome.value) return ov::fail("Camera startup interrupted");
  return std::move(*outcome.value);
}

Outcome cmd_lensgate_bundled(const Invocation&, CommandContext& ctx) {
  auto record = builtin_service_session(ctx.state, ctx.app);
  if (!record) return Outcome::failure(record.error());
  const nlohmann::json& r = record.value();
  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  // get<std::string> finds a string here, because parse_readiness_line lets through only records
  // whose address and token are strings.
  info["address"] = r.contains("address") ? nlohmann::ordered_json(r["address"].get<std::string>()) : nullptr;
  info["sony"] = r.contains("sony") ? nlohmann::ordered_json::parse(r["sony"].dump()) : nlohmann::ordered_json(nullptr);
  // The record's real token is not copied into the answer; the caller gets the placeholder in its
  // place.
  info["token"] = cameras::kPlaceholderToken;
  return Outcome::success(std::move(info));
}

Outcome cmd_lensgate_state(const Invocation& inv, CommandContext& ctx) {
  auto call = read_call(inv);
  if (!call) return Outcome::failure(call.error());
  auto reply = cameras::bridge_state(*ctx.state.camera_service, call.value());
  if (!reply) return Outcome::failure(reply.error());
  return Outcome::success(std::move(reply.value()));
}

Outcome cmd_lensgate_record(const Invocation& inv, CommandContext& ctx) {
  auto call = read_call(inv);
  if (!call) return Outcome::failure(call.error());
  auto camera_id = read_text(inv, "cameraId");
  if (!camera_id) return Outcome::failure(camera_id.error());
  auto start = read_bool(inv, "start");
  if (!start) return Outcome::failure(start.error());
  // Nothing is sent until the connection fields, the camera ID and the start flag have all been
  // read.
  auto reply = cameras::bridge_record(*ctx.state.camera_service, call.value(), camera_id.value(), start.value());
  if (!reply) return Outcome::failure(reply.error());
  return Outcome::success(std::move(reply.value()));
}

Outcome cmd_lensgate_frame(const Invocation& inv, CommandContext& ctx) {
  auto call = read_call(inv);
  if (!call) return Outcome::failure(call.error());
  auto camera_id = read_text(inv, "cameraId");
  if (!camera_id) return Outcome::failure(camera_id.error());
  auto bytes = cameras::bridge_frame(*ctx.state.camera_service, call.value(), camera_id.value());
  if (!bytes) return Outcome::failure(bytes.error());
  return Outcome::success(nlohmann::ordered_json(bytes.value()));
}

Outcome cmd_lensgate_setup(const Invocation& inv, CommandContext& ctx) {
  std::string operation;
  nlohmann::json payload;
  auto operation_arg = read_text(inv, "operation");
  if (!operation_arg) return Outcome::failure(operation_arg.error());
  operation = std::move(operation_arg).value();
  auto payload_arg = read_json(inv, "payload");
  if (!payload_arg) return Outcome::failure(payload_arg.error());
  payload = std::move(payload_arg).value();
  AppState& state = ctx.state;
  webhost::App& app = ctx.app;
  // bridge_setup calls this lambda at most once and before it returns, so capturing references is
  // enough. An operation that fails its checks never starts the service.
  auto reply = cameras::bridge_setup([&state, &app] { return builtin_service_session(state, app); }, operation, payload);
  if (!reply) return Outcome::failure(reply.error());
  // Dumping and parsing again changes json into ordered_json; the keys keep the sorted order that
  // json gave them.
  return Outcome::success(nlohmann::ordered_json::parse(reply.value().dump()));
}

}  // namespace ov
