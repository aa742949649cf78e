/*
 * Builds the settings record and interprets two of its values. Defaults come first, stored values
 * overlay them, and a patch then replaces single entries; both steps drop keys that are not in
 * settings_keys. Only the patch step checks values, and only for four keys, so the readers at the
 * end test a value's type before using it.
 */
#include "settings.h"

#include "search_sites.h"

#include <initializer_list>
#include <string>

namespace qb {

namespace {

bool is_settings_key(std::string_view key) {
    for (std::string_view known : settings_keys)
        if (key == known) return true;
    return false;
}

bool is_text_among(const Json& value, std::initializer_list<std::string_view> allowed) {
    // get_ref throws on a JSON value of another type, so the type test has to come first.
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    for (std::string_view candidate : allowed)
        if (text == candidate) return true;
    return false;
}

bool is_search_site_key(const Json& value) {
    if (!value.is_string()) return false;
    for (const SearchSite& site : search_sites)
        if (value.get_ref<const std::string&>() == site.key) return true;
    return false;
}

} // namespace

Json settings_defaults() {
    Json settings = Json::object();
    settings["closeToTray"] = true;
    settings["clipboardWatch"] = true;
    settings["theme"] = "system";
    settings["autostart"] = false;
    settings["uiScale"] = "standard";
    settings["shortcut"] = "alt+space";
    settings["waNotify"] = true;
    // What closing the window does on a desktop without a tray: "minimize" or "quit" (asked first).
    settings["closeWithoutTray"] = "minimize";
    settings["downloadAsk"] = false; // true: a save dialog for every download
    // Taken from the table's first entry, the same one search_site_of falls back to, so reordering
    // that table moves both together.
    settings["searchSite"] =
        std::string(search_sites.front().key); // where the page menu searches a selection
    settings["devTools"] = false; // true: the page menu's "检查" opens the engine's developer tools
    return settings;
}

Json settings_from_document(const Json& document) {
    Json settings = settings_defaults();
    if (!document.is_object()) return settings;
    const auto stored = document.find("settings");
    if (stored == document.end() || !stored->is_object()) return settings;
    // A stored null or a value of the wrong type still replaces the default; a key the document
    // lacks keeps it.
    for (const auto& entry : stored->items())
        if (is_settings_key(entry.key())) settings[entry.key()] = entry.value();
    return settings;
}

// Entries are judged one by one: with {"theme": "blue", "uiScale": "small"} the theme stays as it
// was and the scale changes.
Json settings_apply_patch(Json settings, const Json& patch) {
    if (!patch.is_object()) return settings;
    for (const auto& entry : patch.items()) {
        const std::string& key = entry.key();
        if (!is_settings_key(key)) continue;
        if (key == "uiScale" && !is_text_among(entry.value(), {"standard", "small", "large"})) continue;
        if (key == "theme" && !is_text_among(entry.value(), {"light", "dark", "system"})) continue;
        if (key == "closeWithoutTray" && !is_text_among(entry.value(), {"minimize", "quit"})) continue;
        if (key == "searchSite" && !is_search_site_key(entry.value())) continue;
        // Keys without a check above take whatever JSON value the patch holds, null included.
        settings[key] = entry.value();
    }
    return settings;
}

ThemeChoice theme_choice(const Json& settings) {
    if (!settings.is_object()) return ThemeChoice::System;
    const auto theme = settings.find("theme");
    if (theme == settings.end()) return ThemeChoice::System;
    if (is_text_among(*theme, {"light"})) return ThemeChoice::Light;
    if (is_text_among(*theme, {"dark"})) return ThemeChoice::Dark;
    return ThemeChoice::System;
}

bool developer_tools_on(const Json& settings) {
    if (!settings.is_object()) return false;
    const auto on = settings.find("devTools");
    // The number 1 or the text "true" leaves the tools off; is_boolean also guards get<bool>,
    // which throws on other types.
    return on != settings.end() && on->is_boolean() && on->get<bool>();
}

} // namespace qb
