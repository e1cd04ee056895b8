#include "gtk/bench_load.h"

#include "bench_trace.h"
#include "common/console.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

namespace webhost::bench {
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
    if (std::getenv("OV_BENCH_PAGE_RAW")) ov::write_stdout_line(std::string("page ") + (text ? text : ""));
    g_free(text);
    g_object_unref(v);
  }
  ov::write_stdout_line(report(dcl, fcp));
  std::_Exit(0);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent e, gpointer) {
  if (e == WEBKIT_LOAD_STARTED) mark("load-started");
  if (e == WEBKIT_LOAD_COMMITTED) mark("load-committed");
  if (e != WEBKIT_LOAD_FINISHED) return;
  mark("load-finished");
  ov::write_stdout_line("load-finished");
  webkit_web_view_call_async_javascript_function(view, kPageFigures, -1, nullptr, nullptr, nullptr, nullptr, on_figures,
                                                 nullptr);
}

}  // namespace

void watch_load(WebKitWebView* view) { g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr); }

}  // namespace webhost::bench
