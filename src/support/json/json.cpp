#include "support/json/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace dorvex {

std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json parse_json(std::string_view text) {
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

namespace {
// Shortest form that reads back, in plain decimals with a decimal point ("3.0", "1000.0").
std::string float_text(double v) {
    if (!std::isfinite(v)) return v != v ? "NaN" : (v > 0 ? "inf" : "-inf");
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, res.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}
}  // namespace

std::string describe_json(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + float_text(value.get<double>()) + "`";
        case Json::value_t::string:
            return "string " + Json(value.get<std::string>()).dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "bytes";
    }
}

std::string lossy_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size(), i = 0;
    while (i < n) {
        unsigned char c = s[i];
        size_t len = 0;
        uint32_t min = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            min = 0x10000;
        }
        bool good = len != 0 && i + 1 <= n;
        size_t j = 1;
        uint32_t cp = len ? (c & (0xFF >> (len + 1))) : 0;
        // Consume the longest valid prefix; a broken sequence yields one U+FFFD.
        for (; good && j < len; ++j) {
            if (i + j >= n || (s[i + j] & 0xC0) != 0x80) {
                good = false;
                break;
            }
            cp = (cp << 6) | (s[i + j] & 0x3F);
            if (j == 1 && ((c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] > 0x9F) ||
                           (c == 0xF0 && s[i + 1] < 0x90) || (c == 0xF4 && s[i + 1] > 0x8F))) {
                good = false;
                break;
            }
        }
        if (good && cp >= min) {
            out.append(in.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i += std::max<size_t>(j, 1);
        }
    }
    return out;
}

}  // namespace dorvex
