#pragma once

// Which sidecar operations the site's pages may reach through `bridge_call`.

#include <string_view>

namespace qb {

// Whether `bridge_call` may send `path` to the sidecar from the view `label`. The decision is
// on the path exactly as it is sent: a path with a dot segment in any spelling (".", "..",
// "%2e", "%2E." …) or a backslash ("\", "%5c") is refused, since a client or server that
// resolves it would reach an operation outside the allowed prefix.
bool bridge_path_allowed(std::string_view path, std::string_view label);

} // namespace qb
