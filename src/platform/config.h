#pragma once

#include "json.h"
#include "settings.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

// "config.json" in the data folder: one JSON object per user, each top-level key owned by
// one writer ("site", "dockWidth", "tabs", "settings"). Every function resolves the folder
// itself; an error is a text for the user, success is an empty optional.

inline constexpr std::string_view config_file_name = "config.json";
inline constexpr std::string_view config_folder_missing_error = "找不到配置目录";
// Returned when a value holds text that is not valid UTF-8 and so cannot become JSON.
inline constexpr std::string_view config_invalid_text_error = "配置内容包含无效的文字编码，无法保存";

std::optional<std::filesystem::path> config_file_path();

// The parsed document, whatever its type; {} when the folder, the file or valid JSON is missing.
// Reads the file every time (no cache).
Json config_load();

// Replaces the whole file with `document`, two-space indent, no trailing newline. The text
// goes to a temporary file beside it, which is synced and renamed over "config.json", so a
// failure at any point leaves the previous file as it was.
std::optional<std::string> config_save(const Json& document);

// The one read-modify-write cycle every writer goes through, serialised process-wide:
// load, replace a non-object by {}, let `modify` change the object, save. `modify` runs
// under the lock and must not call back into the config functions.
std::optional<std::string> config_modify(const std::function<void(Json& document)>& modify);

// Replaces or inserts one top-level key; the other keys keep their values and order.
std::optional<std::string> config_write_key(const std::string& key, Json value);

// settings_from_document of the loaded document.
Json settings_effective();

// Writes the full seven-key record (effective settings with `patch` applied) under "settings".
std::optional<std::string> settings_update(const Json& patch);

} // namespace qb
