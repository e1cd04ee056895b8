// orlavoce-relay: the local voice relay. Listens on 127.0.0.1 only.
#include <glib-unix.h>
#include <glib.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "build_config.h"
#include "relay/relay_server.h"
#include "relay/sphinx_recogniser.h"
#include "relay/token_key_file.h"
#include "relay/voice_token.h"
#ifdef OV_TEST_HOOKS
#include "relay/scripted_recogniser.h"
#endif

namespace {

struct Options {
  unsigned port = OV_LOCAL_RELAY_PORT;
  std::string key_file;
  std::string model_dir = relay::kDefaultModelDir;
  uint64_t max_unread_bytes = 1 << 20;
  std::string scripted_words;  // test builds: a stand-in that hears these words
  unsigned long long scripted_load_ms = 0;  // test builds: how long the stand-in takes to load
};

void usage() {
  std::fprintf(stderr,
               "usage: orlavoce-relay [--port N] [--key-file PATH] [--model-dir DIR] [--max-unread-bytes N]\n"
               "  OV_VOICE_RELAY_PORT and OV_VOICE_TOKEN_KEY_FILE set the port and key file too.\n");
}

// Accepts text only when strtoull consumed all of it: "80a" stops at the a and fails, and empty
// text fails on its first character. errno is cleared first because strtoull sets it on overflow
// but leaves an old value alone on success. The maximum itself is allowed, and out is written even
// when the answer is false.
bool parse_number(const char* text, unsigned long long max, unsigned long long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text, &end, 10);
  return text[0] != '\0' && *end == '\0' && errno == 0 && out <= max;
}

// Settings are applied in order, the later one winning: built-in defaults, then the environment,
// then the command line from left to right. A false answer makes main print the usage and exit
// with 2.
bool parse_options(int argc, char** argv, Options& o) {
  o.key_file = relay::default_token_key_path();
  unsigned long long n = 0;
  // A variable that is set but empty counts as unset, so the default port stays.
  if (const char* port = std::getenv("OV_VOICE_RELAY_PORT"); port && *port) {
    if (!parse_number(port, 65535, n)) return false;
    o.port = static_cast<unsigned>(n);
  }
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Every option takes a value, so a flag standing last on the line is refused before its name
    // is looked at.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!value) return false;
    ++i;
    // A number that does not parse fails this condition and falls through to the last else, which
    // refuses the whole command line.
    if (arg == "--port" && parse_number(value, 65535, n)) o.port = static_cast<unsigned>(n);
    else if (arg == "--key-file") o.key_file = value;
    else if (arg == "--model-dir") o.model_dir = value;
    else if (arg == "--max-unread-bytes" && parse_number(value, 1ULL << 32, n)) o.max_unread_bytes = n;
#ifdef OV_TEST_HOOKS
    else if (arg == "--scripted-words") o.scripted_words = value;
    else if (arg == "--scripted-load-ms" && parse_number(value, 600000, n)) o.scripted_load_ms = n;
#endif
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    usage();
    return 2;
  }
  // sodium_init answers 1 when the library was already initialised, so only a negative value is a
  // failure.
  if (sodium_init() < 0) {
    std::fprintf(stderr, "orlavoce-relay: the crypto library did not start\n");
    return 1;
  }
  auto key = relay::load_or_create_token_key(options.key_file);
  if (!key) {
    std::fprintf(stderr, "orlavoce-relay: %s\n", key.error().c_str());
    return 1;
  }
  relay::VoiceTokenChecker tokens(key.value());
  sodium_memzero(key.value().data(), key.value().size());

  relay::RecogniserFactory factory;
#ifdef OV_TEST_HOOKS
  if (!options.scripted_words.empty()) {
    std::vector<std::string> words;
    // strtok cuts the option's own text in place and skips runs of spaces, so no empty word is
    // pushed.
    for (char* w = std::strtok(options.scripted_words.data(), " "); w; w = std::strtok(nullptr, " ")) words.push_back(w);
    factory = relay::scripted_recogniser_factory(words, std::chrono::milliseconds(options.scripted_load_ms));
  }
#endif
  // An empty factory means no scripted words were given, and the model directory is needed only
  // then.
  if (!factory) {
    auto sphinx = relay::sphinx_recogniser_factory(options.model_dir);
    if (!sphinx) {
      std::fprintf(stderr, "orlavoce-relay: %s\n", sphinx.error().c_str());
      return 1;
    }
    factory = sphinx.value();
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int exit_code = 0;
  {
    // The inner block destroys the server before the loop is released below, on the failure path
    // as well.
    relay::RelayServer server(tokens, factory, relay::ServerOptions{options.port, options.max_unread_bytes});
    auto port = server.listen();
    if (!port) {
      std::fprintf(stderr, "orlavoce-relay: %s\n", port.error().c_str());
      exit_code = 1;
    } else {
      std::printf("orlavoce-relay listening on ws://127.0.0.1:%u%s\n", port.value(), relay::kListenPath);
      // Output to a pipe is buffered in blocks, so without the flush a parent process waiting for
      // this line would not see it while the loop runs.
      std::fflush(stdout);
      // GLib calls this from the main loop, not inside the signal handler, so it may use ordinary
      // GLib functions.
      auto quit = +[](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      };
      g_unix_signal_add(SIGTERM, quit, loop);
      g_unix_signal_add(SIGINT, quit, loop);
      g_main_loop_run(loop);
    }
  }
  g_main_loop_unref(loop);
  return exit_code;
}
