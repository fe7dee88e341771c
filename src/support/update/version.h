// Semantic versions (SemVer 2.0) as the update service compares them: an optional leading "v",
// major.minor.patch, an optional pre-release that orders below the release, and build metadata
// that takes no part in the order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace dorvex {

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
};

// Reads "1.3.3", "v1.4.0-beta.2+build.7"; fails with "Versión no válida: {text}" for anything
// else (missing parts, leading zeros, empty identifiers, numbers past 64 bits).
Result<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as `a` orders before, equal to or after `b`.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace dorvex
