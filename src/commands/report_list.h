// What the report commands share: a list of records answered as a JSON array.
#pragma once

#include <vector>

#include "support/json/json.h"

namespace dorvex::commands {

template <class R>
Json list_to_json(const std::vector<R>& rows) {
    Json out = Json::array();
    auto& arr = out.get_ref<Json::array_t&>();
    arr.reserve(rows.size());
    for (const auto& r : rows) arr.push_back(to_json(r));
    return out;
}

}  // namespace dorvex::commands
