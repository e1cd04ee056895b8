// Release versions: MAJOR.MINOR.PATCH with an optional pre-release and build part, ordered by
// semantic-version precedence (the build part is ignored).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov::update {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers; empty for a release
};

std::optional<Version> parse_version(std::string_view text);

// <0, 0 or >0 as a is older than, the same as, or newer than b.
int compare_versions(const Version& a, const Version& b);

}  // namespace ov::update
