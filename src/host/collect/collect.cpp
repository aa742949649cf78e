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

namespace {
constexpr std::uintmax_t page_script_max_bytes = 4 * 1024 * 1024;
}

std::string page_script_text(std::string_view name) {
    std::vector<std::filesystem::path> candidates;
    if (auto folder = program_folder()) candidates.push_back(*folder / "sidecar" / name);
    candidates.push_back(std::filesystem::path(QB_SOURCE_DIR) / "sidecar" / "dist" / name);
    for (const auto& file : candidates)
        if (auto text = read_text_file(file, page_script_max_bytes)) return *text;
    log_workbench("找不到页面脚本 " + std::string(name));
    return {};
}

bool is_web_address(std::string_view address) {
    const std::optional<Url> url = parse_url(address);
    return url && is_web_scheme(*url);
}

void grant_once(App& app, std::string_view name) {
    const AccessRow* row = access_row(name);
    if (!row) return;
    app.grants.with([&](GrantTable& grants) {
        if (!grants.has(name)) grants.add(grant_of(*row));
    });
}

bool handle_page_window_event(App& app, const Json& event) {
    if (!event.is_object()) return false;
    return handle_collector_event(app, event) || handle_prospector_event(app, event);
}

void register_collect_commands(App& app) {
    register_collector_commands(app);
    register_prospector_commands(app);
}

} // namespace qb
