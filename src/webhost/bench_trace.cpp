#include "bench_trace.h"

#include "gtk/bench_load.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace webhost::bench {
namespace {

struct Trace {
  std::mutex mu;
  nlohmann::ordered_json phases = nlohmann::ordered_json::object();
  int requests = 0, other_window_requests = 0, modules = 0;
  std::int64_t decode_us = 0, serve_us = 0;
  std::map<std::string, int> by_kind;
  nlohmann::ordered_json served = nlohmann::ordered_json::array();
};

Trace& trace() {
  static Trace t;
  return t;
}

std::string kind_of(const std::string& path) {
  auto dot = path.rfind('.');
  return dot == std::string::npos ? "other" : path.substr(dot + 1);
}

}  // namespace

bool enabled() {
#ifdef OV_TEST_HOOKS
  static const bool on = std::getenv("OV_BENCH_EXIT_ON_LOAD") != nullptr;
  return on;
#else
  return false;
#endif
}

void mark(const char* phase) {
  if (!enabled()) return;
  std::lock_guard lock(trace().mu);
  if (!trace().phases.contains(phase)) trace().phases[phase] = g_get_monotonic_time();
}

void asset_served(const std::string& path, bool first_window, std::int64_t decode_us, std::int64_t serve_us) {
  if (!enabled()) return;
  Trace& t = trace();
  std::int64_t now = g_get_monotonic_time();
  std::lock_guard lock(t.mu);
  if (!first_window) {
    ++t.other_window_requests;
    return;
  }
  if (!t.phases.contains("first-asset")) t.phases["first-asset"] = now - serve_us;
  ++t.requests;
  t.decode_us += decode_us;
  t.serve_us += serve_us;
  ++t.by_kind[kind_of(path)];
  t.served.push_back({path, now - serve_us, serve_us});
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".js") == 0) {
    ++t.modules;
    t.phases["last-script"] = now;
  }
}

std::string report(double page_since_dcl_ms, double page_since_fcp_ms) {
  Trace& t = trace();
  std::int64_t now = g_get_monotonic_time();
  std::lock_guard lock(t.mu);
  nlohmann::ordered_json out;
  nlohmann::ordered_json phases = t.phases;
  if (page_since_dcl_ms >= 0) phases["dom-content-loaded"] = now - static_cast<std::int64_t>(page_since_dcl_ms * 1000);
  if (page_since_fcp_ms >= 0) phases["first-paint"] = now - static_cast<std::int64_t>(page_since_fcp_ms * 1000);
  out["phases_us"] = phases;
  out["requests"] = t.requests;
  out["scripts"] = t.modules;
  out["other_window_requests"] = t.other_window_requests;
  out["decode_ms"] = static_cast<double>(t.decode_us) / 1000.0;
  out["serve_ms"] = static_cast<double>(t.serve_us) / 1000.0;
  out["by_kind"] = t.by_kind;
  out["served"] = t.served;
  return "bench-phases " + out.dump();
}

namespace {

// Runs in the page once it has loaded: waits for DOMContentLoaded (WebKit reports the load
// finished when the parser is done, before the deferred module scripts have run), then answers
// how long ago that and the first paint were, on the page's clock.
constexpr const char* kPageFigures = R"js(
  const nav = () => performance.getEntriesByType('navigation')[0];
  if (!(nav() && nav().domContentLoadedEventStart > 0))
    await new Promise((r) => document.addEventListener('DOMContentLoaded', () => setTimeout(r, 0), { once: true }));
  const paint = performance.getEntriesByType('paint').find((x) => x.name === 'first-contentful-paint');
  const now = performance.now();
  return JSON.stringify({ dcl: now - nav().domContentLoadedEventStart, fcp: paint ? now - paint.startTime : -1,
    marks: performance.getEntriesByType('mark').map((m) => [m.name, Math.round(m.startTime)]) });
)js";

void on_figures(GObject* source, GAsyncResult* result, gpointer) {
  double dcl = -1, fcp = -1;
  if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
    char* text = jsc_value_to_string(v);
    auto j = nlohmann::json::parse(text ? text : "{}", nullptr, false);
    if (j.is_object()) {
      dcl = j.value("dcl", -1.0);
      fcp = j.value("fcp", -1.0);
    }
    if (std::getenv("OV_BENCH_PAGE_RAW")) std::printf("page %s\n", text ? text : "");
    g_free(text);
    g_object_unref(v);
  }
  std::printf("%s\n", report(dcl, fcp).c_str());
  std::fflush(stdout);
  std::_Exit(0);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent e, gpointer) {
  if (e == WEBKIT_LOAD_STARTED) mark("load-started");
  if (e == WEBKIT_LOAD_COMMITTED) mark("load-committed");
  if (e != WEBKIT_LOAD_FINISHED) return;
  mark("load-finished");
  std::printf("load-finished\n");
  std::fflush(stdout);
  webkit_web_view_call_async_javascript_function(view, kPageFigures, -1, nullptr, nullptr, nullptr, nullptr, on_figures,
                                                 nullptr);
}

}  // namespace

void watch_load(WebKitWebView* view) { g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr); }

}  // namespace webhost::bench
