// Start-up figures for the start-up benchmark (any build, OV_BENCH_EXIT_ON_LOAD): when the
// phases of loading the first window happened, and what its page asked of the asset scheme.
#pragma once

#include <cstdint>
#include <string>

namespace webhost::bench {

// The monotonic clock, in microseconds.
std::int64_t now_us();
// Whether the benchmark asked for the figures (read once).
bool enabled();
// Marks a phase at the current monotonic time (the first mark of a name wins).
void mark(const char* phase);
// One request over the asset scheme: its path, whether it came from the benchmarked window,
// and how long serving it took on the main thread (decoding included).
void asset_served(const std::string& path, bool first_window, std::int64_t decode_us, std::int64_t serve_us);
// The figures as one line: "bench-phases {json}".
std::string report(double page_since_dcl_ms, double page_since_fcp_ms);

}  // namespace webhost::bench
