/*
 * Loads, obtains and gives up the device key, keeping the copy in memory, the stored copy and the
 * account service in step. The command entries at the end build an AuthEnv from the context and
 * pass it to the matching auth_ function. Each of those sets one deadline at its start and hands
 * keyring and disk work to run_bounded, so a stalled keyring ends in a reported timeout. Sign-in
 * puts the key in memory only after it was stored, while sign-out empties memory first and the
 * store last.
 */
#include "auth/auth_commands.h"

#include "api/api_base.h"
#include "auth/installation_id.h"
#include "common/text.h"
#include "webhost/app.h"

#include <algorithm>
#include <utility>

namespace ov {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The result lies between 0 and `cap`: with 3 s left and a cap of 10 s it is 3 s, and after the
// deadline it is 0, which revoke_key takes as no time to try.
std::chrono::milliseconds left_until(Clock::time_point deadline, std::chrono::milliseconds cap) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(std::chrono::milliseconds(0), std::min(left, cap));
}

bool is_2xx(long status) { return status >= 200 && status <= 299; }

// Tells the service to forget `key`. True only for a 2xx reply that is the service's JSON:
// anything else (a sign-in page of a captive portal, say) cannot tell whether it was revoked.
bool revoke_key(AuthEnv& env, const std::string& key, std::chrono::milliseconds timeout) {
  if (!env.state.api_client || timeout.count() <= 0) return false;
  net::HttpRequest request;
  request.method = "POST";
  request.url = api_url(api_base(), kDeviceLogoutPath);
  request.bearer_token = key;
  request.timeout = timeout;
  net::HttpResult result = env.state.api_client->perform(request);
  if (!result.reply || !is_2xx(result.reply->status)) return false;
  // With exceptions turned off, malformed text gives a discarded value instead of throwing. Valid
  // JSON that is not an object, such as a bare string or an array, does not count as confirmation
  // either.
  json body = json::parse(read_api_response(*result.reply).body, nullptr, false);
  return !body.is_discarded() && body.is_object();
}

std::string unsaved_key_text(const std::string& why) {
  return "Signed in, but the key could not be saved to your keyring (" + why + "). Try again.";
}

Outcome answer(const ApiResponse& response) {
  // The encoder's text is parsed back into an ordered value, which keeps the keys in the order the
  // encoder wrote them.
  return Outcome::success(nlohmann::ordered_json::parse(encode_api_response(response)));
}

// The replace handler turns invalid UTF-8 into U+FFFD; with the default handler dump would throw
// on it.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

nlohmann::ordered_json to_json(const SignOutResult& r) {
  nlohmann::ordered_json out;
  out["revoked"] = r.revoked;
  out["keychainCleared"] = r.keychain_cleared;
  out["removalPending"] = r.removal_pending;
  // The member is present even without an error, as null, so the page can read it without testing
  // for it.
  out["error"] = r.error ? nlohmann::ordered_json(*r.error) : nlohmann::ordered_json(nullptr);
  return out;
}

nlohmann::ordered_json load_reply(const DeviceKeyLoad& load) {
  nlohmann::ordered_json out;
  out["signedIn"] = load.signed_in;
  out["removalPending"] = load.removal_pending;
  out["keychainError"] = load.keychain_error ? nlohmann::ordered_json(*load.keychain_error)
                                             : nlohmann::ordered_json(nullptr);
  return out;
}

Outcome auth_load(AuthEnv& env) {
  const auto deadline = Clock::now() + env.timings.total;
  auto folder = env.data_dir();
  if (!folder) return Outcome::failure(folder.error());
  if (!env.state.key_store) return Outcome::failure(kKeychainInterrupted);
  auto store = env.state.key_store;
  // The job holds its own reference to the store and its own copy of the path, so it does not
  // depend on this function's locals should the wait end first.
  auto step = run_bounded<DeviceKeyLoad>(env.post_blocking, deadline,
                                         [store, dir = folder.value()] { return load_device_key(*store, dir); });
  if (step.end == StepEnd::timed_out) return Outcome::failure(kKeyringTimeout);
  if (step.end == StepEnd::lost) return Outcome::failure(kKeychainInterrupted);
  // The slot takes whatever the load found, replacing any key held before. After a timeout or a
  // lost job it is left as it was.
  if (auto put = env.state.device_key.with([&](std::optional<std::string>& slot) { slot = step.value->key; }); !put)
    return Outcome::failure(put.error());
  return Outcome::success(load_reply(*step.value));
}

// Only the path, method and body of the page's request are looked at: the path must match exactly,
// so an added query is refused, and the page's headers are not passed on. The request sent is
// built anew below.
Outcome auth_sign_in(AuthEnv& env, const ApiRequest& request) {
  const auto deadline = Clock::now() + env.timings.total;
  if (request.path != kDeviceLoginPath || !text::iequals(request.method, "POST")) {
    return Outcome::failure("sign-in must use the device-login endpoint");
  }
  json body = json::parse(request.body.value_or("{}"), nullptr, false);
  if (body.is_discarded()) return Outcome::failure("sign-in request must be JSON");
  auto folder = env.data_dir();
  if (!folder) return Outcome::failure(folder.error());
  if (body.is_object()) {
    // Overwrites an id the page may have put in. Failing to obtain one does not stop the sign-in;
    // the body then goes out as the page gave it.
    if (auto id = load_or_create_installation_id(folder.value())) body["installation_id"] = id.value();
  }

  net::HttpRequest login;
  login.method = "POST";
  login.url = api_url(api_base(), kDeviceLoginPath);
  login.headers.emplace_back("content-type", "application/json");
  login.body = compact(body);  // members in sorted order
  login.timeout = left_until(deadline, env.timings.request);
  // The password goes only where a key may go.
  if (auto allowed = net::credential_target(login.url); !allowed) return Outcome::failure(allowed.error());
  if (!env.state.api_client) return Outcome::failure("failed to build http client");
  net::HttpResult sent = env.state.api_client->perform(login);
  if (!sent.reply) return Outcome::failure(sent.timed_out ? kServiceTimeout : sent.error);
  if (env.checkpoint) env.checkpoint("login-answered");
  ApiResponse response = read_api_response(*sent.reply);

  auto revoke = [&](const std::string& key) {
    // Gives the revocation at least 1000 ms even when the deadline has passed, because revoke_key
    // does not try at all with 0. Sign-in can therefore run past its total by about that much. The
    // outcome is not reported.
    revoke_key(env, key, std::max(left_until(deadline, env.timings.request), std::chrono::milliseconds(1000)));
  };
  json reply = json::parse(response.body, nullptr, false);
  bool carries_key = !reply.is_discarded() && reply.is_object() && reply.contains("key");
  if (!is_2xx(response.status) || !carries_key || !reply["key"].is_string()) {
    // A 200 reply whose key is a number also lands here: the member is removed, but there is no
    // string to revoke. A reply without a key keeps its body byte for byte.
    if (carries_key) {
      // A key never reaches the page, even in a reply that is not a sign-in.
      if (reply["key"].is_string()) revoke(reply["key"].get<std::string>());
      reply.erase("key");
      response.body = compact(reply);
    }
    return answer(response);
  }
  std::string key = reply["key"].get<std::string>();
  reply.erase("key");

  // From here on a key that cannot be kept is revoked, never dropped.
  auto folder_again = env.data_dir();
  if (!folder_again) {
    revoke(key);
    return Outcome::failure(folder_again.error());
  }
  auto store = env.state.key_store;
  if (!store) {
    revoke(key);
    return Outcome::failure(unsaved_key_text("no keyring is available"));
  }
  auto step = run_bounded<ov::Status>(
      env.post_blocking, deadline,
      [store, dir = folder_again.value(), key, checkpoint = env.checkpoint] {
        return store_device_key(*store, dir, key, checkpoint);
      });
  // The value is read only when the step is done, so the order of this test matters. The same
  // holds below, where step.value->error() is reached only after lost and timed_out are ruled out.
  if (step.end != StepEnd::done || !*step.value) {
    revoke(key);
    if (step.end == StepEnd::lost) return Outcome::failure(kKeychainInterrupted);
    std::string why = step.end == StepEnd::timed_out ? "the system keyring did not answer in time" : step.value->error();
    return Outcome::failure(unsaved_key_text(why));
  }
  if (auto put = env.state.device_key.with([&](std::optional<std::string>& slot) { slot = key; }); !put)
    return Outcome::failure(put.error());
  // The page gets the service's reply with the key already erased, written out again in compact
  // form.
  response.body = compact(reply);
  return answer(response);
}

Outcome auth_sign_out(AuthEnv& env, bool revoke) {
  const auto deadline = Clock::now() + env.timings.total;
  // Whatever happens below, the next account on this machine starts without this one's cookies.
  struct ClearCookies {
    net::HttpClient* client;
    // Runs on each return below, failures included, and after the revocation request, which can
    // thus still use the session's cookies.
    ~ClearCookies() {
      if (client) client->clear_cookies();
    }
  } clear_cookies{env.state.api_client.get()};

  // The proxy stops sending the key at once.
  std::optional<std::string> key;
  // Reading the key and emptying the slot happen within one access, and the copy taken here is
  // what the revocation below uses.
  if (auto taken = env.state.device_key.with([&](std::optional<std::string>& slot) { key = std::exchange(slot, std::nullopt); });
      !taken)
    return Outcome::failure(taken.error());
  // A missing folder is not reported yet. The service is still asked to revoke the key first, and
  // the failure is returned afterwards.
  auto folder = env.data_dir();

  // The marker goes to disk before the service is asked: a sign-out cut off while the
  // revocation hangs still removes the key at the next load.
  SignOutAnnounced announced;
  if (folder) {
    auto step = run_bounded<SignOutAnnounced>(env.post_blocking, deadline,
                                              [dir = folder.value(), key] { return announce_sign_out(dir, key); });
    if (step.end == StepEnd::done) {
      announced = *step.value;
    } else {
      // A marker that could not be confirmed does not end the sign-out; the reason travels on to
      // finish_sign_out.
      announced.marker_error = step.end == StepEnd::timed_out ? "the disk did not answer in time" : kKeychainInterrupted;
    }
    if (env.checkpoint) env.checkpoint("marker-written");
  }

  // False only when a revocation was asked for and the service did not confirm it: with no key
  // held, or when the caller knows the service already refused the key, nothing is left to tell.
  bool revoked = true;
  if (revoke && key) revoked = revoke_key(env, *key, left_until(deadline, env.timings.request));
  if (env.checkpoint) env.checkpoint("revocation-answered");
  if (!folder) return Outcome::failure(folder.error());
  if (!env.state.key_store) return Outcome::failure(kKeychainInterrupted);

  auto store = env.state.key_store;
  auto step = run_bounded<SignOutResult>(
      env.post_blocking, deadline,
      [store, dir = folder.value(), announced, revoked, checkpoint = env.checkpoint] {
        return finish_sign_out(*store, dir, announced, revoked, checkpoint);
      });
  if (step.end == StepEnd::lost) return Outcome::failure(kKeychainInterrupted);
  if (step.end == StepEnd::timed_out) {
    // A keyring timeout is answered as a success with its error member filled, so the page still
    // learns whether the key was revoked. Removal counts as pending only if the marker was
    // written, since the next load relies on it.
    SignOutResult late;
    late.revoked = revoked;
    late.removal_pending = announced.marker_written;
    late.error = kKeyringTimeout;
    return Outcome::success(to_json(late));
  }
  return Outcome::success(to_json(*step.value));
}

namespace {

AuthEnv env_for(CommandContext& ctx) {
  webhost::App* app = &ctx.app;
  // The checkpoint hook stays empty here, so the named steps in sign-in and sign-out skip it.
  AuthEnv env{ctx.state, {}, {}, {}, {}};
  env.data_dir = [app]() -> ov::Result<std::filesystem::path> {
    // Turns an exception into a failed Result, since the auth functions test the folder and do not
    // catch.
    try {
      return app->data_dir();
    } catch (...) {
      return ov::fail(kMissingDataDir);
    }
  };
  env.post_blocking = [app](std::function<void()> fn) { app->blocking().post(std::move(fn)); };
  return env;
}

}  // namespace

Outcome cmd_auth_load(const Invocation&, CommandContext& ctx) {
  AuthEnv env = env_for(ctx);
  return auth_load(env);
}

Outcome cmd_auth_sign_in(const Invocation& inv, CommandContext& ctx) {
  auto req_arg = read_record<ApiRequest>(inv, "req", [](const json& v, ApiRequest& r) { return decode_api_request(v, r); });
  if (!req_arg) return Outcome::failure(req_arg.error());
  ApiRequest req = std::move(req_arg).value();
  AuthEnv env = env_for(ctx);
  return auth_sign_in(env, req);
}

Outcome cmd_auth_sign_out(const Invocation& inv, CommandContext& ctx) {
  bool revoke = false;
  auto revoke_arg = read_bool(inv, "revoke");
  // An argument that cannot be read ends the command before the key or the cookies are touched.
  if (!revoke_arg) return Outcome::failure(revoke_arg.error());
  revoke = std::move(revoke_arg).value();
  AuthEnv env = env_for(ctx);
  return auth_sign_out(env, revoke);
}

}  // namespace ov
