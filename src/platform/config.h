#pragma once

#include "json.h"
#include "result.h"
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
// itself. A write fails with "io" (the texts below, or config_not_saved_text with the system's
// words in the detail).

inline constexpr std::string_view config_file_name = "config.json";
inline constexpr std::string_view config_folder_missing_error = "找不到配置目录";
inline constexpr std::string_view config_not_saved_text = "设置没能保存";
// Returned when a value holds text that is not valid UTF-8 and so cannot become JSON.
inline constexpr std::string_view config_invalid_text_error = "配置内容包含无效的文字编码，无法保存";

// The bounds of a usable document, the same for reading and saving so that whatever is saved
// reads back. Arrays and objects nest at most this deep (the top-level object is level 1): the
// JSON library serialises recursively, and a deeper document would overflow the stack.
inline constexpr std::size_t config_max_depth = 64;
// The file (the indented text as saved) holds at most this many bytes; reading or writing it
// then takes milliseconds, not seconds. The workbench's own keys stay far below it.
inline constexpr std::uintmax_t config_max_bytes = 4 * 1024 * 1024;
// Returned when a save would exceed either bound; the file keeps its previous content.
inline constexpr std::string_view config_too_large_error = "配置内容过大或层级过深，无法保存";

std::optional<std::filesystem::path> config_file_path();

// An unreadable file is a regular file that is not a JSON object (not JSON, an invalid byte, a
// trailing comma, an array…), is nested deeper than config_max_depth or is larger than
// config_max_bytes (not read at all then). The first function that finds one moves it to
// "config.json.bad-<UTC time>" (e.g. "config.json.bad-20261213T101500Z", "-2" and on when that
// name is taken) and logs the new name; the program goes on with defaults and the next save
// writes a fresh file. When the move fails, writers fail (the system's text in the detail)
// instead of replacing the file.

// The parsed document; {} when the folder or the file is missing or the file is unreadable.
// Reads the file every time (no cache).
Json config_load();

// Replaces the whole file with `document`, two-space indent, no trailing newline. The text
// goes to a temporary file beside it, which is synced and renamed over "config.json", so a
// failure at any point leaves the previous file as it was. A document beyond the bounds above
// is refused with config_too_large_error before anything is written.
Result<void> config_save(const Json& document);

// The one read-modify-write cycle every writer goes through, serialised process-wide:
// load ({} when there is no usable document), let `modify` change the object, save. When
// `modify` leaves a loaded document as it was, the file is not written at all. `modify` runs
// under the lock and must not call back into the config functions.
Result<void> config_modify(const std::function<void(Json& document)>& modify);

// Replaces or inserts one top-level key; the other keys keep their values and order.
Result<void> config_write_key(const std::string& key, Json value);

// Start-up: removes "config.json.<anything>.tmp" files beside config.json. A save killed between
// creating its temporary file and renaming it leaves one behind (possibly large) that nothing
// else removes. Holds the config lock meanwhile, so a save of this process in progress keeps its
// own. Logs how many were removed; returns that count.
std::size_t config_remove_stale_temporaries() noexcept;

// settings_from_document of the loaded document.
Json settings_effective();

// Writes the full settings record (effective settings with `patch` applied) under "settings".
Result<void> settings_update(const Json& patch);

} // namespace qb
