// A Secret Service of its own for a test. The process gets one private session bus (one that
// activates nothing), started before anything uses the session bus and set as the process's
// session bus; it goes when the test process goes. Each fixture then starts its own
// gnome-keyring-daemon on it, with an unlocked "login" collection under a temporary HOME, or
// none at all for a service that is absent.
#pragma once

#include "platform/key_store.h"
#include "eventually.h"

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovtest {

class PrivateSecretService {
 public:
  enum class With { keyring, nothing };

  explicit PrivateSecretService(With with = With::keyring) {
    address_ = process_bus();
    char tmpl[] = "/tmp/ov-secrets-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
    if (with == With::keyring) start_keyring();
  }

  // The process's private session bus: started on first use, stopped by a watcher once this
  // process has gone (stopping it earlier would end the process's bus connection).
  static std::string process_bus() {
    static const std::string address = [] {
      char tmpl[] = "/tmp/ov-bus-XXXXXX";
      if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
      std::filesystem::path dir = tmpl;
      std::ofstream(dir / "bus.conf")
          << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:tmpdir=" << dir.string() << "</listen>"
             "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
      std::string script = "dbus-daemon --config-file='" + (dir / "bus.conf").string() +
                           "' --nofork --print-address=1 & bus=$!; read _; kill $bus; wait $bus; rm -rf '" +
                           dir.string() + "'";
      int in = -1, out = -1;
      spawn({"sh", "-c", script}, {}, &in, &out);  // `in` stays open for the life of the process
      std::string line;
      char c;
      while (read(out, &c, 1) == 1 && c != '\n') line += c;
      close(out);
      if (line.empty()) throw std::runtime_error("the private bus did not start");
      setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
      return line;
    }();
    return address;
  }

  ~PrivateSecretService() {
    if (keyring_pid_ > 0) kill(keyring_pid_, SIGCONT);
    stop(keyring_pid_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  const std::string& address() const { return address_; }
  std::filesystem::path home() const { return dir_ / "home"; }

  std::shared_ptr<ov::platform::KeyStore> key_store(std::chrono::milliseconds deadline = std::chrono::seconds(5),
                                                    std::string account = "device-key") const {
    ov::platform::SecretServiceOptions o;
    o.deadline = deadline;
    o.account = std::move(account);
    return ov::platform::make_secret_service_key_store(o);
  }

  // Locks the login collection through the service itself.
  void lock_login() {
    run({"gdbus", "call", "--address", address_, "--dest", "org.freedesktop.secrets", "--object-path",
         "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
         "[objectpath '/org/freedesktop/secrets/collection/login']"});
  }
  // The key as another program finds it (nullopt when secret-tool finds none).
  std::optional<std::string> lookup(const std::string& account = "device-key") {
    std::string out;
    int rc = run({"secret-tool", "lookup", "service", "net.kelvara.desktop", "account", account}, &out);
    if (rc != 0) return std::nullopt;
    return out;
  }
  // Freezes the keyring daemon: calls to it hang until it is thawed (or the test ends).
  void freeze() { kill(keyring_pid_, SIGSTOP); }

  // Environment for a child process that should use this service.
  std::vector<std::string> env() const {
    return {"DBUS_SESSION_BUS_ADDRESS=" + address_, "HOME=" + home().string(),
            "XDG_RUNTIME_DIR=" + (dir_ / "run").string()};
  }

 private:
  void start_keyring() {
    int in = -1;
    keyring_pid_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env(), &in,
                         nullptr);
    if (write(in, "pw", 2) != 2) throw std::runtime_error("cannot hand the keyring its password");
    close(in);
    // Ready once the login collection answers.
    auto store = key_store(std::chrono::seconds(2));
    if (!eventually([&] { return store->read().ok(); })) throw std::runtime_error("the keyring did not start");
  }

  static GPid spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, int* in,
                    int* out) {
    std::vector<gchar*> argv;
    for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);
    gchar** envp = g_get_environ();
    for (const auto& e : extra_env) {
      auto eq = e.find('=');
      envp = g_environ_setenv(envp, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
    }
    GPid pid = 0;
    GError* error = nullptr;
    bool ok = g_spawn_async_with_pipes(nullptr, argv.data(), envp,
                                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                                G_SPAWN_STDERR_TO_DEV_NULL |
                                                                (out ? 0 : G_SPAWN_STDOUT_TO_DEV_NULL)),
                                       nullptr, nullptr, &pid, in, out, nullptr, &error);
    g_strfreev(envp);
    if (!ok) {
      std::string why = error ? error->message : "unknown";
      g_clear_error(&error);
      throw std::runtime_error("cannot start " + args[0] + ": " + why);
    }
    return pid;
  }

  int run(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<gchar*> argv;
    for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);
    gchar** envp = g_get_environ();
    for (const auto& e : env()) {
      auto eq = e.find('=');
      envp = g_environ_setenv(envp, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
    }
    gchar* so = nullptr;
    gint status = 0;
    GError* error = nullptr;
    bool ok = g_spawn_sync(nullptr, argv.data(), envp,
                           static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                           nullptr, &so, nullptr, &status, &error);
    g_strfreev(envp);
    if (!ok) {
      g_clear_error(&error);
      return -1;
    }
    if (out && so) *out = so;
    g_free(so);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static void stop(GPid pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
  }

  std::filesystem::path dir_;
  std::string address_;
  GPid keyring_pid_ = 0;
};

}  // namespace ovtest
