/*
 * Appends stamped lines to the workbench and update logs. Workbench lines go to a folder that
 * log_prepare must first create and publish; until then they are dropped. Update lines resolve and
 * create the data folder on each call, so they do not depend on log_prepare. The published folder
 * is the only shared state, guarded by a mutex that is released before a line is appended.
 * Failures to log are swallowed so that they do not disturb the caller.
 */
#include "log.h"

#include "files.h"
#include "paths.h"

#include <cstdio>
#include <mutex>
#include <system_error>

namespace qb {

namespace {

namespace fs = std::filesystem;

struct LogFolderState {
    std::mutex mutex;
    std::optional<fs::path> folder;
};

// Built on first use, so a log call during static initialisation in another source file still
// finds a constructed mutex.
LogFolderState& log_state() {
    static LogFolderState state;
    return state;
}

// One open-append-close per line: no handle is shared between threads or kept across
// entries, and a single append keeps concurrent lines from interleaving.
void append_line(const fs::path& file, std::string_view line) {
    append_to_file(file, line);
}

// Keeps one older generation: a file above the limit replaces the previous ".old.log", while one
// of exactly log_rotate_size bytes stays. A missing log sets `ec` and ends here too.
void rotate(const fs::path& folder, std::string_view base) {
    std::error_code ec;
    const fs::path current = folder / (std::string(base) + ".log");
    const fs::path old = folder / (std::string(base) + ".old.log");
    const std::uintmax_t size = fs::file_size(current, ec);
    if (ec || size <= log_rotate_size) return;
    fs::remove(old, ec);
    fs::rename(current, old, ec);
}

} // namespace

void log_prepare() noexcept {
    try {
        const auto folder = log_folder_location();
        if (!folder) return;
        std::error_code ec;
        fs::create_directories(*folder, ec);
        if (ec || !fs::is_directory(*folder, ec)) return;
        rotate(*folder, "workbench");
        rotate(*folder, "sidecar");
        auto& state = log_state();
        std::lock_guard lock(state.mutex);
        // Published last: on the first call, log_workbench cannot open the file while it is still
        // being rotated.
        state.folder = *folder;
    } catch (...) {
        // logging stays off
    }
}

std::optional<std::filesystem::path> log_folder() {
    auto& state = log_state();
    std::lock_guard lock(state.mutex);
    // Returns a copy, so the caller can use the path after the lock is gone.
    return state.folder;
}

// Takes the state mutex through log_folder, so it must not be called with that mutex held;
// std::mutex is not recursive.
void log_workbench(std::string_view message) noexcept {
    try {
        std::string line = format_workbench_stamp(std::chrono::system_clock::now());
        line += ' ';
        line += message;
        line += '\n';
        const auto folder = log_folder();
        if (!folder) return;
        append_line(*folder / "workbench.log", line);
    } catch (...) {
        // the line is lost
    }
}

void log_if_failed(std::string_view what, const Result<void>& result) noexcept {
    if (result.ok()) return;
    try {
        log_workbench(std::string(what) + "：" + failure_line(result.failure()));
    } catch (const std::exception&) { // no memory for the line: it is lost, as any log line may be
    }
}

void log_update(std::string_view message) noexcept {
    try {
        const auto folder = data_folder();
        if (!folder) return;
        std::error_code ec;
        fs::create_directories(*folder, ec); // a failure shows up as a failed open below
        std::string line = format_update_stamp(std::chrono::system_clock::now());
        line += ' ';
        line += message;
        line += '\n';
        append_line(*folder / "updates.log", line);
    } catch (...) {
        // the line is lost
    }
}

std::string format_workbench_stamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    auto seconds_since_epoch = floor<seconds>(when.time_since_epoch());
    // A clock set before 1970 is clamped and prints as "1970-01-01 00:00:00Z".
    if (seconds_since_epoch.count() < 0) seconds_since_epoch = seconds{0};
    const sys_seconds moment{seconds_since_epoch};
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    // The remainder since midnight gives the time of day: 90,061 seconds is day 1 plus 3,661,
    // printed as "1970-01-02 01:01:01Z".
    const hh_mm_ss time{moment - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::string format_update_stamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    using intervals = duration<std::int64_t, std::ratio<1, 10'000'000>>;
    // 1601-01-01 to 1970-01-01: 11,644,473,600 seconds.
    constexpr std::int64_t epoch_offset = 116'444'736'000'000'000;
    // Counts 100-nanosecond steps from 1601, rounding down: one second after the start of 1970
    // gives 116444736010000000.
    const std::int64_t count = floor<intervals>(when.time_since_epoch()).count() + epoch_offset;
    return "SystemTime { intervals: " + std::to_string(count) + " }";
}

// Puts log_workbench back to dropping its lines until log_prepare runs again; files already
// written stay.
void log_reset_for_tests() {
    auto& state = log_state();
    std::lock_guard lock(state.mutex);
    state.folder.reset();
}

} // namespace qb
