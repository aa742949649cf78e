#pragma once

#include "result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

// Three plain-text logs for support staff: "workbench.log" (the host's background failures)
// and "sidecar.log" (the sidecar's error stream) in the log folder, "updates.log" (self-update
// progress) in the data folder. Logging never reports an error and never throws: a line that
// cannot be written is lost.

// A log larger than this at start-up becomes base + ".old.log"; one of exactly this size stays.
inline constexpr std::uintmax_t log_rotate_size = 5'242'880;

// Start-up: creates the log folder, rotates "workbench.log" then "sidecar.log", and records the
// folder. When the folder cannot be resolved or created nothing is recorded and the host's
// log stays off for this run.
void log_prepare() noexcept;

// The recorded log folder (where the sidecar's "sidecar.log" goes), empty before log_prepare
// succeeded.
std::optional<std::filesystem::path> log_folder();

// Appends "YYYY-MM-DD HH:MM:SSZ message\n" to "workbench.log" with one write; dropped while no
// folder is recorded.
void log_workbench(std::string_view message) noexcept;

// For a step whose failure changes nothing else: logs "<what>：<text> — <detail>" when it failed.
void log_if_failed(std::string_view what, const Result<void>& result) noexcept;

// Appends "SystemTime { intervals: N } message\n" to "updates.log" in the data folder,
// creating the folder when needed.
void log_update(std::string_view message) noexcept;

// "2025-01-02 03:04:05Z": UTC, whole seconds, times before 1970 as 1970-01-01 00:00:00Z.
std::string format_workbench_stamp(std::chrono::system_clock::time_point when);

// "SystemTime { intervals: N }", N the count of 100 ns intervals since 1601-01-01 00:00 UTC
// (the Windows file time), written the same on every OS so support reads one format.
std::string format_update_stamp(std::chrono::system_clock::time_point when);

// Forgets the recorded log folder so each test starts as a fresh process would.
void log_reset_for_tests();

} // namespace qb
