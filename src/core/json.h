#pragma once

#include <nlohmann/json.hpp>

namespace qb {

// Member order is visible in the snapshot, the settings record and config.json,
// so every document the workbench writes keeps insertion order.
using Json = nlohmann::ordered_json;

} // namespace qb
