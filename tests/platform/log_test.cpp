/*
 * Checks how log lines are stamped, where they land on disk and when oversized logs are rotated.
 * The LogStamps tests call the two formatters directly, while the LogFiles tests point the XDG
 * folders at a private temporary tree and read back the files written there. log_prepare creates
 * the log folder, rotates large files and records the folder, and log_workbench writes nothing
 * until that has succeeded. log_update does not depend on it and appends to updates.log in the
 * data folder. The recorded folder outlives a single test, so the fixture resets it before and
 * after the body.
 */
#include "log.h"
#include "paths.h"
#include "random_token.h"

#include "scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

using qb::test::ScopedEnv;

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison and not as an exception.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces earlier content. The temporary stream closes at the end of its statement, so the bytes
// are on file before a caller resizes or rotates it.
void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file of `size` bytes without writing 5 MiB each time (sparse where the file system allows).
void make_file_of_size(const fs::path& path, std::uintmax_t size) {
    // resize_file needs an existing file, and this call also creates the parent folders.
    write_bytes(path, "");
    fs::resize_file(path, size);
}

system_clock::time_point at_unix_seconds(std::int64_t seconds_since_epoch) {
    return system_clock::time_point(seconds(seconds_since_epoch));
}

// Private state and data folders per test, and no log folder recorded from an earlier test.
class LogFiles : public ::testing::Test {
  protected:
    // m_root is declared first because both environment overrides are built from it. The
    // constructor only computes the path and creates nothing on disk, which some tests rely on
    // when they check that a folder is absent.
    LogFiles()
        : m_root(fs::temp_directory_path() / ("qb-log-" + qb::random_token().substr(0, 12))),
          m_state_home("XDG_STATE_HOME", (m_root / "state").string()),
          m_config_home("XDG_CONFIG_HOME", (m_root / "config").string()) {
        qb::log_reset_for_tests();
    }
    // The body runs before the members are destroyed, so m_root is still valid here. remove_all
    // accepts a root that was never created.
    ~LogFiles() override {
        qb::log_reset_for_tests();
        fs::remove_all(m_root);
    }

    fs::path logs() const { return m_root / "state" / qb::app_identifier / "logs"; }
    fs::path data() const { return m_root / "config" / qb::app_identifier; }

    fs::path m_root;
    ScopedEnv m_state_home;
    ScopedEnv m_config_home;
};

// Fractions of a second are cut, not rounded: 951868799.999 stays at 23:59:59 on the leap day.
// Times before 1970 are clamped to the epoch.
TEST(LogStamps, WorkbenchStampIsUtcWholeSecondsFrom1970) {
    const std::pair<system_clock::time_point, const char*> cases[] = {
        {at_unix_seconds(1735787045), "2025-01-02 03:04:05Z"},
        {at_unix_seconds(951868799) + milliseconds(999), "2000-02-29 23:59:59Z"},
        {at_unix_seconds(0), "1970-01-01 00:00:00Z"},
        {at_unix_seconds(-1), "1970-01-01 00:00:00Z"},
        {at_unix_seconds(-86400LL * 365 * 50), "1970-01-01 00:00:00Z"},
    };
    for (const auto& [when, expected] : cases)
        EXPECT_EQ(qb::format_workbench_stamp(when), expected);
}

TEST(LogStamps, WorkbenchStampIgnoresTheLocalTimeZone) {
    ScopedEnv tz("TZ", "Asia/Shanghai");
    ::tzset();
    const std::time_t moment = 1735787045;
    std::tm local{};
    ::localtime_r(&moment, &local);
    EXPECT_EQ(local.tm_hour, 11); // the zone really is in effect for local-time functions
    EXPECT_EQ(qb::format_workbench_stamp(at_unix_seconds(moment)), "2025-01-02 03:04:05Z");
}

// Intervals are 100 ns long and the epoch sits at 116444736000000000. 1735787045 s adds
// 17357870450000000, and 123456789 ns adds 1234567 with the last 89 ns dropped. Unlike the
// workbench stamp, earlier times are not clamped, and they round down: 1 ns before the epoch gives
// ...735999999999, where truncation toward zero would give the epoch itself.
TEST(LogStamps, UpdateStampCountsFileTimeIntervals) {
    const std::pair<system_clock::time_point, const char*> cases[] = {
        {at_unix_seconds(0), "SystemTime { intervals: 116444736000000000 }"},
        {at_unix_seconds(1735787045) + nanoseconds(123'456'789),
         "SystemTime { intervals: 133802606451234567 }"},
        {at_unix_seconds(-1), "SystemTime { intervals: 116444735990000000 }"},
        {at_unix_seconds(0) - nanoseconds(1), "SystemTime { intervals: 116444735999999999 }"},
    };
    for (const auto& [when, expected] : cases)
        EXPECT_EQ(qb::format_update_stamp(when), expected);
}

TEST_F(LogFiles, NothingIsWrittenBeforePrepare) {
    qb::log_workbench("too early");
    EXPECT_EQ(qb::log_folder(), std::nullopt);
    EXPECT_FALSE(fs::exists(m_root / "state"));
}

TEST_F(LogFiles, PrepareCreatesAndRecordsTheFolderAndLinesAreStamped) {
    qb::log_prepare();
    ASSERT_EQ(qb::log_folder(), logs());
    ASSERT_TRUE(fs::is_directory(logs()));

    // Floored so that stepping by one second visits every stamp in the range. Starting at 10.9
    // with an end of 11.1, unfloored steps would yield only second 10 and miss a line stamped 11.
    const auto before = floor<seconds>(system_clock::now());
    qb::log_workbench("本机后台进程启动失败：spawn error");
    qb::log_workbench("second");
    const auto after = system_clock::now();

    // Kept in a named string because smatch stores iterators into it.
    const std::string text = read_bytes(logs() / "workbench.log");
    const std::regex line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ) 本机后台进程启动失败：spawn error\n)"
                          R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\dZ) second\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    std::set<std::string> allowed;
    for (auto t = before; t <= after; t += seconds(1))
        allowed.insert(qb::format_workbench_stamp(t));
    EXPECT_TRUE(allowed.count(match[1])) << match[1];
    EXPECT_TRUE(allowed.count(match[2])) << match[2];
}

// One byte over the limit is enough to rotate. An existing old file is replaced, so a single
// earlier generation is kept, and the current file is absent until the next line is written.
TEST_F(LogFiles, LargeLogsAreRotatedOnceAtStartUp) {
    make_file_of_size(logs() / "workbench.log", qb::log_rotate_size + 1);
    make_file_of_size(logs() / "sidecar.log", qb::log_rotate_size + 1);
    write_bytes(logs() / "sidecar.old.log", "generation before last");

    qb::log_prepare();

    EXPECT_EQ(fs::file_size(logs() / "workbench.old.log"), qb::log_rotate_size + 1);
    EXPECT_EQ(fs::file_size(logs() / "sidecar.old.log"), qb::log_rotate_size + 1);
    EXPECT_FALSE(fs::exists(logs() / "sidecar.log"));
    EXPECT_FALSE(fs::exists(logs() / "workbench.log"));

    qb::log_workbench("fresh");
    EXPECT_TRUE(read_bytes(logs() / "workbench.log").ends_with("Z fresh\n"));
    // The size is 27 bytes, which shows that the new file holds this one line and nothing carried
    // over.
    EXPECT_EQ(fs::file_size(logs() / "workbench.log"), std::string("2025-01-02 03:04:05Z fresh\n").size());
}

TEST_F(LogFiles, LogsOfExactlyTheLimitStay) {
    make_file_of_size(logs() / "workbench.log", qb::log_rotate_size);
    make_file_of_size(logs() / "sidecar.log", qb::log_rotate_size);
    write_bytes(logs() / "sidecar.old.log", "kept");

    qb::log_prepare();

    EXPECT_EQ(fs::file_size(logs() / "workbench.log"), qb::log_rotate_size);
    EXPECT_EQ(fs::file_size(logs() / "sidecar.log"), qb::log_rotate_size);
    EXPECT_FALSE(fs::exists(logs() / "workbench.old.log"));
    EXPECT_EQ(read_bytes(logs() / "sidecar.old.log"), "kept");
}

// The two logs rotate independently. The one that cannot move keeps its content and its oversized
// file stays in use.
TEST_F(LogFiles, FailedRotationOfOneLogStillRotatesTheOther) {
    make_file_of_size(logs() / "workbench.log", qb::log_rotate_size + 1);
    fs::create_directories(logs() / "workbench.old.log" / "blocker"); // cannot be removed or replaced
    make_file_of_size(logs() / "sidecar.log", qb::log_rotate_size + 1);

    qb::log_prepare();

    EXPECT_EQ(fs::file_size(logs() / "workbench.log"), qb::log_rotate_size + 1);
    EXPECT_EQ(fs::file_size(logs() / "sidecar.old.log"), qb::log_rotate_size + 1);
    EXPECT_EQ(qb::log_folder(), logs()); // logging still goes on
}

TEST_F(LogFiles, UncreatableLogFolderTurnsTheHostLogOffButNotUpdates) {
    write_bytes(m_root / "plain-file", "not a folder");
    // Overrides the fixture's value with a path beneath a regular file, where no directory can be
    // created. The config folder is untouched, so updates.log can still be written.
    ScopedEnv state("XDG_STATE_HOME", (m_root / "plain-file" / "state").string());

    qb::log_prepare();
    qb::log_workbench("lost");
    qb::log_update("up to date");

    EXPECT_EQ(qb::log_folder(), std::nullopt);
    EXPECT_EQ(read_bytes(m_root / "plain-file"), "not a folder");
    // Searches the whole tree, so a log written to some fallback place under the root would also
    // be caught.
    std::vector<fs::path> workbench_logs;
    for (const auto& entry : fs::recursive_directory_iterator(m_root))
        if (entry.path().filename() == "workbench.log") workbench_logs.push_back(entry.path());
    EXPECT_TRUE(workbench_logs.empty());
    EXPECT_TRUE(std::regex_match(read_bytes(data() / "updates.log"),
                                 std::regex(R"(SystemTime \{ intervals: \d{18} \} up to date\n)")));
}

TEST_F(LogFiles, UpdateLinesAppendInTheDataFolderWithTheCurrentFileTime) {
    const auto before = system_clock::now();
    qb::log_update("downloaded 1.2.3");
    qb::log_update("installing 1.2.3");
    const auto after = system_clock::now();

    const std::string text = read_bytes(data() / "updates.log");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match,
                                 std::regex(R"(SystemTime \{ intervals: (\d+) \} downloaded 1\.2\.3\n)"
                                            R"(SystemTime \{ intervals: (\d+) \} installing 1\.2\.3\n)")))
        << text;
    // Reads the number after the first ": "; stoll stops at the space before the brace. Using the
    // same formatter for the bounds gives them the same rounding as the logged values, so the
    // inclusive comparisons hold even within one interval.
    const auto intervals = [](system_clock::time_point t) {
        const std::string stamp = qb::format_update_stamp(t);
        return std::stoll(stamp.substr(stamp.find(": ") + 2));
    };
    for (int i = 1; i <= 2; ++i) {
        EXPECT_GE(std::stoll(match[i]), intervals(before));
        EXPECT_LE(std::stoll(match[i]), intervals(after));
    }
}

TEST_F(LogFiles, UnresolvableFoldersLoseLinesQuietly) {
    // HOME is removed along with the XDG variables so that no folder can be derived from it
    // either.
    ScopedEnv state("XDG_STATE_HOME", std::nullopt), config("XDG_CONFIG_HOME", std::nullopt),
        home("HOME", std::nullopt);
    qb::log_prepare();
    qb::log_workbench("lost");
    qb::log_update("lost");
    EXPECT_EQ(qb::log_folder(), std::nullopt);
    EXPECT_FALSE(fs::exists(m_root));
}

// Eight threads write 150 lines apiece. A torn or interleaved line fails the pattern, a repeated
// one fails the insertion into the set, and a lost one leaves fewer than 1200 pairs.
TEST_F(LogFiles, ConcurrentLinesStayWhole) {
    qb::log_prepare();
    constexpr int threads = 8;
    constexpr int lines = 150;
    const std::string padding(300, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            for (int l = 0; l < lines; ++l)
                qb::log_workbench("thread " + std::to_string(t) + " line " + std::to_string(l) + " " +
                                  padding);
        });
    // Joining before the read ensures that all lines have been submitted, and a joinable thread
    // must not be destroyed.
    for (auto& writer : writers)
        writer.join();

    std::istringstream text(read_bytes(logs() / "workbench.log"));
    const std::regex shape("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\dZ thread (\\d+) line (\\d+) " + padding);
    std::set<std::pair<int, int>> seen;
    std::string line;
    while (std::getline(text, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        EXPECT_TRUE(seen.emplace(std::stoi(match[1]), std::stoi(match[2])).second) << line;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * lines));
}

} // namespace
