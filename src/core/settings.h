#pragma once

#include "json.h"

#include <array>
#include <string_view>

namespace qb {

// The user settings record kept under "settings" in config.json, as values: what a stored
// document means and what a patch may change. Reading and writing the file is config.h's.

// The record's keys, in the order the record is written.
inline constexpr std::array<std::string_view, 11> settings_keys = {
    "closeToTray", "clipboardWatch", "theme", "autostart", "uiScale", "shortcut", "waNotify", "closeWithoutTray",
    "downloadAsk", "searchSite", "devTools"};

Json settings_defaults();

// Defaults overlaid with the stored values of the record's keys (stored values are taken
// unchecked; readers of each key decide what counts).
Json settings_from_document(const Json& document);

// The record after a patch: unknown keys and unlisted "theme", "uiScale", "closeWithoutTray"
// and "searchSite" texts are dropped.
Json settings_apply_patch(Json settings, const Json& patch);

enum class ThemeChoice { Light, Dark, System };

// "light" and "dark" pick that theme; anything else, including a non-text, follows the system.
ThemeChoice theme_choice(const Json& settings);

// Whether the page menu offers the engine's developer tools ("检查"): only when "devTools" is
// the boolean true.
bool developer_tools_on(const Json& settings);

} // namespace qb
