/*
 * Collects start-up timings in one process-wide record and renders them as a line of JSON. Phase
 * marks and served requests add to the record under its mutex, and the report reads it under the
 * same one. Recording does nothing unless the environment variable is present. Phase times are
 * readings of one steady clock, comparable with each other but not with the time of day.
 */
#include "bench_trace.h"

#include <nlohmann/json.hpp>

#include <chrono>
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

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool enabled() {
  static const bool on = std::getenv("OV_BENCH_EXIT_ON_LOAD") != nullptr;
  return on;
}

void mark(const char* phase) {
  if (!enabled()) return;
  std::lock_guard lock(trace().mu);
  if (!trace().phases.contains(phase)) trace().phases[phase] = now_us();
}

void asset_served(const std::string& path, bool first_window, std::int64_t decode_us, std::int64_t serve_us) {
  if (!enabled()) return;
  Trace& t = trace();
  // Read before the lock is taken, so waiting for the mutex does not push the times later.
  std::int64_t now = now_us();
  std::lock_guard lock(t.mu);
  if (!first_window) {
    ++t.other_window_requests;
    return;
  }
  // The start is the present less the serving time: a request reported at 5000 that took 300 began
  // at 4700.
  if (!t.phases.contains("first-asset")) t.phases["first-asset"] = now - serve_us;
  ++t.requests;
  t.decode_us += decode_us;
  t.serve_us += serve_us;
  ++t.by_kind[kind_of(path)];
  t.served.push_back({path, now - serve_us, serve_us});
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".js") == 0) {
    ++t.modules;
    // Each later script overwrites this, so the last one served stays.
    t.phases["last-script"] = now;
  }
}

std::string report(double page_since_dcl_ms, double page_since_fcp_ms) {
  Trace& t = trace();
  std::int64_t now = now_us();
  std::lock_guard lock(t.mu);
  nlohmann::ordered_json out;
  nlohmann::ordered_json phases = t.phases;
  // The page gives an age in milliseconds: 120.5 with the clock at 900000 puts the event at
  // 779500. A negative age leaves the phase out.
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

}  // namespace webhost::bench
