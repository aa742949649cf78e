/*
 * Joins the collector and the prospector behind one registration call and one event handler, and
 * holds their shared address check.
 */
#include "collect/collect.h"

#include "app.h"
#include "child_process.h"
#include "collect/page_scripts.h"
#include "log.h"
#include "text_file.h"
#include "url.h"

#include <filesystem>
#include <vector>

namespace qb {

bool is_web_address(std::string_view address) {
    const std::optional<Url> url = parse_url(address);
    return url && is_web_scheme(*url);
}

bool handle_page_window_event(App& app, const Json& event) {
    if (!event.is_object()) return false;
    // An event the collector takes never reaches the prospector; a collectorReveal returns false
    // and does.
    return handle_collector_event(app, event) || handle_prospector_event(app, event);
}

void register_collect_commands(App& app) {
    register_collector_commands(app);
    register_prospector_commands(app);
}

} // namespace qb
