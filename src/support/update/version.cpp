/*
 * Turns version text into numbers and pre-release identifiers, and orders two parsed versions.
 * Parsing cuts the text down from its end: build metadata goes first, then the pre-release, and
 * what remains must be exactly three numbers. The comparison relies on what parsing refuses,
 * leading zeros above all, so a SemVer filled in by other means must keep the same rules.
 */
#include "support/update/version.h"

#include <algorithm>

namespace dorvex {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
    });
}

// A numeric part: digits, no leading zero, within 64 bits.
bool read_number(std::string_view s, uint64_t& out) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
    uint64_t v = 0;
    for (char c : s) {
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently. With v =
        // 1844674407370955161, a last digit of 5 gives exactly UINT64_MAX and passes, while 6
        // lowers the bound to 1844674407370955160 and is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// Keeps empty parts, so "1..2" gives "1", "" and "2", and an empty text gives one empty part; the
// callers' checks then refuse stray dots. The parts are views into the caller's text.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
    auto invalid = [&] { return fail("Versión no válida: " + std::string(text)); };
    std::string_view s = text;
    if (s.starts_with('v')) s.remove_prefix(1);
    // Cut before the dash is looked for, since metadata may hold hyphens: "1.0.0+a-b" has no
    // pre-release.
    if (size_t plus = s.find('+'); plus != std::string_view::npos) {
        for (std::string_view id : split_dots(s.substr(plus + 1)))
            if (!identifier_chars(id)) return invalid();
        s = s.substr(0, plus);
    }
    SemVer v;
    // Only the first dash separates; "1.0.0-x-y" has the single identifier "x-y".
    if (size_t dash = s.find('-'); dash != std::string_view::npos) {
        for (std::string_view id : split_dots(s.substr(dash + 1))) {
            if (!identifier_chars(id)) return invalid();
            if (all_digits(id) && id.size() > 1 && id[0] == '0') return invalid();
            v.pre_release.emplace_back(id);
        }
        s = s.substr(0, dash);
    }
    auto core = split_dots(s);
    if (core.size() != 3 || !read_number(core[0], v.major) || !read_number(core[1], v.minor) ||
        !read_number(core[2], v.patch))
        return invalid();
    return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = cmp(a.major, b.major)) return c;
    if (int c = cmp(a.minor, b.minor)) return c;
    if (int c = cmp(a.patch, b.patch)) return c;
    // A release orders after any of its pre-releases.
    if (a.pre_release.empty() || b.pre_release.empty()) return cmp(a.pre_release.empty(), b.pre_release.empty());
    size_t n = std::min(a.pre_release.size(), b.pre_release.size());
    for (size_t i = 0; i < n; ++i) {
        const std::string& x = a.pre_release[i];
        const std::string& y = b.pre_release[i];
        bool xn = all_digits(x), yn = all_digits(y);
        if (xn && yn) {
            // No leading zeros: the longer number is the greater one.
            if (int c = cmp(x.size(), y.size())) return c;
            if (int c = x.compare(y)) return c < 0 ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1;  // numeric identifiers order below alphanumeric ones
        } else if (int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    // With all shared identifiers equal, the longer list is greater: "1.0.0-beta" orders before
    // "1.0.0-beta.2".
    return cmp(a.pre_release.size(), b.pre_release.size());
}

}  // namespace dorvex
