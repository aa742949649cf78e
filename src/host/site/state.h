#pragma once

// What the site feature keeps: the connected site, the origins granted the bridge this run,
// and the links of the program's scheme the connect screen has not taken yet.

#include "locked.h"

#include <optional>
#include <string>
#include <vector>

namespace qb {

struct SiteState {
    Locked<std::optional<std::string>> origin; // the connected site's origin
    Locked<std::vector<std::string>> granted_origins;
    Locked<std::vector<std::string>> pending_deep_links;
};

} // namespace qb
