// What the report commands share: a list of records answered as a JSON array.
#pragma once

#include <utility>
#include <vector>

#include "support/json/json.h"

namespace dorvex::commands {

// The records are moved into the answer, which is built once, element by element.
template <class R>
Json list_to_json(std::vector<R>&& rows) {
    Json out = Json::array();
    auto& arr = out.get_ref<Json::array_t&>();
    arr.reserve(rows.size());
    for (auto& r : rows) arr.push_back(to_json(std::move(r)));
    return out;
}

}  // namespace dorvex::commands
