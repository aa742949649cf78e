#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace qb {

// Member order is visible in the snapshot, the settings record and config.json,
// so every document the workbench writes keeps insertion order.
using Json = nlohmann::ordered_json;

} // namespace qb

namespace qb {

// Whether JSON text nests arrays and objects deeper than `max_depth`, by a scan of its
// brackets outside strings (no parse). Writing or freeing a value recurses once per level, so
// text from outside is measured before it is parsed.
inline bool json_nests_deeper_than(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace qb
