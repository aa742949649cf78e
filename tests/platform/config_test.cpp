/*
 * Checks the qb configuration store from outside: where its folders resolve, how config.json is
 * loaded, saved and changed key by key, and what survives bad input, failed writes and concurrent
 * callers. A test usually plants raw bytes in a private folder, calls the store, and then judges
 * the returned outcome together with the bytes, folder entries or log text left on disk. The store
 * is steered through environment variables, which belong to the whole process, so they have to be
 * in place before the call under test. Tables of cases reuse one folder and therefore reset or
 * rewrite the file at the start of each round.
 */
#include "config.h"
#include "log.h"
#include "paths.h"
#include "random_token.h"

#include "result_text.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using qb::Json;

using qb::test::ScopedEnv;

// Expected messages are built from the error code, so they follow the wording of the system the
// test runs on.
std::string os_message(int code) {
    return std::error_code(code, std::system_category()).message();
}

// A file that cannot be opened yields an empty string, the same as an empty file.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces any earlier content. The temporary stream closes at the end of its statement, so the
// bytes are in the file before the caller goes on, for example to set its modification time.
void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// {"deep": [[...]]}: arrays and objects `depth` levels inside one another.
std::string nested_text(std::size_t depth) {
    // The outer object counts as one level, so depth 3 gives {"deep": [[]]}. Depth must be at
    // least 2: with 1 no value follows the colon, and 0 would wrap around.
    return R"({"deep": )" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// `depth` levels of arrays, built without recursion (copying it would recurse, so tests move it).
Json nested_value(std::size_t depth) {
    Json value = Json::array();
    // Starts at 1 because the innermost array is already there: depth 3 wraps twice and gives
    // [[[]]].
    for (std::size_t level = 1; level < depth; ++level) {
        Json outer = Json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

// {"pad": "xx…"} whose saved (indented) text is exactly `size` bytes.
Json padded_document(std::size_t size) {
    Json document = Json::object();
    document["pad"] = "";
    // Measures everything except the padding. The frame is 15 bytes, so a size of 20 gets five x
    // characters, each exactly one byte because x needs no escaping. A size below the frame would
    // wrap around in the subtraction.
    const std::size_t frame = document.dump(2).size();
    document["pad"] = std::string(size - frame, 'x');
    return document;
}

// The unreadable files kept beside config.json: name → bytes.
std::map<std::string, std::string> set_aside_files(const fs::path& folder) {
    // The time in the name has a resolution of one second; the optional number at the end tells
    // apart files set aside within the same second.
    static const std::regex pattern(R"(config\.json\.bad-\d{8}T\d{6}Z(-\d+)?)");
    std::map<std::string, std::string> files;
    std::error_code ec;
    // With the error code overload a missing folder gives an empty range instead of an exception,
    // and so an empty map.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, pattern)) files[name] = read_bytes(entry.path());
    }
    return files;
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The part must not be empty,
// because the search position would then never advance.
int occurrences(std::string_view text, std::string_view part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The workbench log switched on in a folder of the test's own while the object lives.
class ScopedLog {
  public:
    // The member is initialised before this body runs, so the log is reset and prepared with
    // XDG_STATE_HOME already pointing at the test's folder.
    explicit ScopedLog(const fs::path& state_home) : m_state_home("XDG_STATE_HOME", state_home.string()) {
        qb::log_reset_for_tests();
        qb::log_prepare();
    }
    // The body runs before the member is destroyed, so the reset still happens under the test's
    // own XDG_STATE_HOME.
    ~ScopedLog() { qb::log_reset_for_tests(); }
    std::string text() const { return read_bytes(qb::log_folder().value_or(fs::path()) / "workbench.log"); }

  private:
    ScopedEnv m_state_home;
};

// Lists one level only, in whatever order the file system gives, so a caller expecting several
// names has to sort them. A missing folder throws.
std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// A private data folder per test, reached through XDG_CONFIG_HOME as the program reaches it.
class ConfigFile : public ::testing::Test {
  protected:
    // Only the path is chosen here; the folder appears with the first write. The random part keeps
    // test processes running side by side out of each other's files.
    ConfigFile()
        : m_root(fs::temp_directory_path() / ("qb-config-" + qb::random_token().substr(0, 12))),
          m_config_home("XDG_CONFIG_HOME", (m_root / "config").string()) {}
    // remove_all accepts a path that does not exist, so tests that write nothing need no special
    // case.
    ~ConfigFile() override { fs::remove_all(m_root); }

    fs::path folder() const { return m_root / "config" / qb::app_identifier; }
    fs::path file() const { return folder() / "config.json"; }
    // Parses the bytes on disk without going through config_load, so a fault in the loader cannot
    // hide one in the writer. Text that is not JSON throws and fails the test.
    Json stored() const { return Json::parse(read_bytes(file())); }

    // Must stay declared before m_config_home, whose initialiser builds its value from this path.
    fs::path m_root;
    ScopedEnv m_config_home;
};

// For the two inputs, nullopt means the variable is not set, which is a different case from an
// empty string. For the two results it means that no folder can be resolved.
struct FolderCase {
    const char* name;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> data;
    std::optional<std::string> logs;
};

TEST(Folders, FollowXdgRulesAndHomeFallback) {
    const std::string id(qb::app_identifier);
    const FolderCase cases[] = {
        {"absolute XDG wins", "/xdg", "/home/u", "/xdg/" + id, "/xdg/" + id + "/logs"},
        {"empty XDG is ignored", "", "/home/u", "/home/u/.config/" + id,
         "/home/u/.local/state/" + id + "/logs"},
        {"relative XDG is ignored", "rel/dir", "/home/u", "/home/u/.config/" + id,
         "/home/u/.local/state/" + id + "/logs"},
        {"XDG without HOME", "/xdg", std::nullopt, "/xdg/" + id, "/xdg/" + id + "/logs"},
        {"neither", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"empty HOME", std::nullopt, "", std::nullopt, std::nullopt},
        {"relative HOME", "", "home/u", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One xdg value feeds both the config and the state variable, so a single row covers both
        // folders. The objects live for one round of the loop.
        ScopedEnv config("XDG_CONFIG_HOME", c.xdg), state("XDG_STATE_HOME", c.xdg), home("HOME", c.home);
        const auto data = qb::data_folder();
        const auto logs = qb::log_folder_location();
        // Both sides are optional strings, so an unresolved folder equals only an expected
        // nullopt, never an empty path.
        EXPECT_EQ(data ? std::optional(data->string()) : std::nullopt, c.data);
        EXPECT_EQ(logs ? std::optional(logs->string()) : std::nullopt, c.logs);
    }
}

TEST_F(ConfigFile, SaveCreatesFolderAndWritesTwoSpaceIndentWithoutTrailingNewline) {
    Json document =
        Json::parse(R"({"site":"https://例子.cn","dockWidth":380.5,"tabs":{"web":[],"focus":0}})");
    ASSERT_EQ(outcome(qb::config_save(document)), "ok");
    // The exact bytes matter here: non-ASCII text stays unescaped, an empty array stays on one
    // line, and nothing follows the last brace.
    EXPECT_EQ(read_bytes(file()), "{\n"
                                  "  \"site\": \"https://例子.cn\",\n"
                                  "  \"dockWidth\": 380.5,\n"
                                  "  \"tabs\": {\n"
                                  "    \"web\": [],\n"
                                  "    \"focus\": 0\n"
                                  "  }\n"
                                  "}");
    EXPECT_EQ(qb::config_load().dump(), document.dump()); // member order survives the round trip
    // A single entry also shows that the save left no temporary file behind.
    EXPECT_EQ(folder_entries(folder()), std::vector<std::string>{"config.json"});
}

TEST_F(ConfigFile, WriterReplacesOnlyItsKeyAndKeepsOrder) {
    // dockWidth deliberately holds text: writing another key must carry it over unchecked. The new
    // key "extra" is expected at the end, after the existing members.
    write_bytes(file(),
                R"({"zeta":[1,{"x":null}],"site":"https://old","dockWidth":"wide","tabs":{"web":[]}})");
    ASSERT_EQ(outcome(qb::config_write_key("site", "https://new")), "ok");
    ASSERT_EQ(outcome(qb::config_write_key("extra", 7)), "ok");
    EXPECT_EQ(
        stored().dump(),
        R"({"zeta":[1,{"x":null}],"site":"https://new","dockWidth":"wide","tabs":{"web":[]},"extra":7})");
}

TEST_F(ConfigFile, UnreadableFilesAreSetAsideOnceLoggedAndReplacedByTheNextWriter) {
    const ScopedLog log(m_root / "state");
    struct Case {
        const char* name;
        std::optional<std::string> content; // none: no file at all
    };
    // Valid JSON whose top level is not an object is treated like broken text. The array row holds
    // a theme inside, which must not be picked up as a setting.
    const Case cases[] = {
        {"no file", std::nullopt},
        {"empty file", ""},
        {"not JSON", "site=https://x"},
        {"truncated object", R"({"site": "https://x", "settings": {"theme": "da)"},
        {"trailing comma", R"({"site": "https://x", "dockWidth": 300,})"},
        {"invalid UTF-8", "{\"site\": \"\xff\xfe\"}"},
        {"array", R"([{"settings": {"theme": "dark"}}])"},
        {"number", "42"},
        {"string", R"("settings")"},
        {"null", "null"},
        {"100,000 levels", nested_text(100'000)},
        {"larger than the bound", padded_document(qb::config_max_bytes + 1).dump(2)},
    };
    // In the first pass the reads come upon the bad file and the writer then finds none; in the
    // second the writer has to set it aside itself.
    for (const bool reader_first : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (reader_first ? ", found by readers" : ", found by a writer"));
            fs::remove_all(folder());
            if (c.content) write_bytes(file(), *c.content);
            // All rounds share one log, so the length is noted here and only text added after it
            // is searched.
            const std::size_t logged_before = log.text().size();
            if (reader_first) {
                EXPECT_EQ(qb::settings_effective(), qb::settings_defaults());
                EXPECT_EQ(qb::theme_choice(qb::settings_effective()), qb::ThemeChoice::System);
            }
            ASSERT_EQ(outcome(qb::config_write_key("dockWidth", 400)), "ok");
            // Nothing is rescued from the bad file, not even from the truncated one whose site is
            // still legible: the new document holds just the written key.
            EXPECT_EQ(stored(), Json::parse(R"({"dockWidth": 400})"));

            const auto aside = set_aside_files(folder());
            if (!c.content) {
                EXPECT_TRUE(aside.empty());
                continue;
            }
            ASSERT_EQ(aside.size(), 1u); // however often it was read
            // Compared inside EXPECT_TRUE so that a failure does not print the very large
            // contents.
            EXPECT_TRUE(aside.begin()->second == *c.content) << "the bytes set aside differ";
            // The comma after the name is part of the search text. Without it, a name ending in Z
            // would also match a longer one ending in Z-1.
            EXPECT_EQ(occurrences(log.text().substr(logged_before), "已移到 " + aside.begin()->first + "，"),
                      1);
        }
    }
}

TEST_F(ConfigFile, ASecondUnreadableFileIsKeptBesideTheFirst) {
    write_bytes(file(), "[1,]");
    EXPECT_EQ(qb::config_load(), Json::object());
    write_bytes(file(), "[2,]");
    EXPECT_EQ(qb::config_load(), Json::object());
    // Compares contents and ignores names, since the names depend on the clock and on whether both
    // loads fell into the same second.
    std::set<std::string> contents;
    for (const auto& [name, bytes] : set_aside_files(folder()))
        contents.insert(bytes);
    EXPECT_EQ(contents, (std::set<std::string>{"[1,]", "[2,]"}));
}

TEST_F(ConfigFile, SettingsOfTheWrongTypeReadAsDefaultsAndOtherKeysSurvive) {
    for (const char* settings : {"[1, 2]", R"("dark")", "null", "false", "3.5"}) {
        SCOPED_TRACE(settings);
        const std::string content =
            std::string(R"({"site": 5, "settings": )") + settings + R"(, "tabs": []})";
        write_bytes(file(), content);
        EXPECT_EQ(qb::settings_effective(), qb::settings_defaults());
        ASSERT_EQ(outcome(qb::config_write_key("dockWidth", 1)), "ok");
        // The wrong types of site, settings and tabs must all come back as they were; the one
        // difference allowed is the added dockWidth.
        Json expected = Json::parse(content);
        expected["dockWidth"] = 1;
        EXPECT_EQ(stored(), expected);
    }
}

TEST_F(ConfigFile, ConfigFolderIsADirectoryEntryNotAFile) {
    // Creating a folder below it turns config.json itself into a directory. Unlike an unreadable
    // regular file, it stays where it is.
    fs::create_directories(file() / "inner");
    EXPECT_EQ(qb::config_load(), Json::object());
    EXPECT_EQ(qb::settings_effective(), qb::settings_defaults());
    EXPECT_EQ(folder_entries(folder()), std::vector<std::string>{"config.json"}); // not set aside
}

TEST_F(ConfigFile, DocumentsBeyondTheBoundsReadAsEmpty) {
    struct Case {
        const char* name;
        std::string content;
        bool usable;
    };
    // Each bound is tried at its last accepted value and one step beyond. In the string row the
    // escaped quote does not end the string, so the 100,000 brackets after it are text and add no
    // depth.
    const Case cases[] = {
        {"deepest allowed", nested_text(qb::config_max_depth), true},
        {"one level deeper", nested_text(qb::config_max_depth + 1), false},
        {"100,000 levels", nested_text(100'000), false},
        {"brackets and an escaped quote inside a string",
         R"({"a": "\")" + std::string(100'000, '[') + R"("})", true},
        {"largest allowed", padded_document(qb::config_max_bytes).dump(2), true},
        {"one byte larger", padded_document(qb::config_max_bytes + 1).dump(2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(file(), c.content);
        // EXPECT_TRUE: a failure should not print megabytes of document
        EXPECT_TRUE(qb::config_load() == (c.usable ? Json::parse(c.content) : Json::object()));
        // Holds for the usable rows too, because none of these documents has a settings member.
        EXPECT_EQ(qb::settings_effective(), qb::settings_defaults());
    }
}

struct SettingsCase {
    const char* name;
    const char* document; // nullptr: no file
    const char* patch;
    const char* expected; // members that differ from the defaults
};

TEST_F(ConfigFile, SettingsUpdateAcceptsOnlyListedValuesAndWritesTheWholeRecord) {
    // Only values in the patch are checked. A stored theme of 5 survives an update of autostart,
    // while a theme of 1 in a patch is dropped. For a repeated key the JSON parser keeps the last
    // value, so the update sees just "dark".
    const SettingsCase cases[] = {
        {"bad uiScale dropped, rest kept", nullptr, R"({"uiScale": "huge", "closeToTray": false})",
         R"({"closeToTray": false})"},
        {"theme check is case-sensitive", nullptr, R"({"theme": "Dark"})", "{}"},
        {"unknown key dropped", nullptr, R"({"foo": 1})", "{}"},
        {"any value for the free keys", nullptr,
         R"({"closeToTray": "no", "clipboardWatch": null, "autostart": 1, "shortcut": ["x"], "waNotify": {}})",
         R"({"closeToTray": "no", "clipboardWatch": null, "autostart": 1, "shortcut": ["x"], "waNotify": {}})"},
        {"listed texts accepted", nullptr, R"({"theme": "dark", "uiScale": "large"})",
         R"({"theme": "dark", "uiScale": "large"})"},
        {"non-text theme and uiScale dropped", nullptr, R"({"theme": 1, "uiScale": null})", "{}"},
        {"later entry wins", nullptr, R"({"theme": "light", "theme": "dark"})", R"({"theme": "dark"})"},
        {"stored values kept, stray stored key removed",
         R"({"site": "https://a", "settings": {"waNotify": false, "bar": 2}, "tabs": {"web": []}})",
         R"({"theme": "light"})", R"({"waNotify": false, "theme": "light"})"},
        {"null patch still writes the record", R"({"settings": {"uiScale": "small"}})", "null",
         R"({"uiScale": "small"})"},
        {"array patch changes nothing", nullptr, R"([{"theme": "dark"}])", "{}"},
        {"unchecked stored value survives", R"({"settings": {"theme": 5}})", R"({"autostart": true})",
         R"({"theme": 5, "autostart": true})"},
        {"non-object document replaced", "[1]", R"({"waNotify": false})", R"({"waNotify": false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        if (c.document) write_bytes(file(), c.document);

        ASSERT_EQ(outcome(qb::settings_update(Json::parse(c.patch))), "ok");

        // The expected record is the defaults overlaid with the row's differences. Assigning to an
        // existing member keeps its position, so the order stays that of the defaults.
        Json expected = qb::settings_defaults();
        const Json changes = Json::parse(c.expected);
        for (const auto& entry : changes.items())
            expected[entry.key()] = entry.value();
        const Json document = stored();
        // dump() compares member order too: the record is always written in the table's order
        EXPECT_EQ(document.at("settings").dump(), expected.dump());
        EXPECT_EQ(qb::settings_effective().dump(), expected.dump());

        // Everything outside settings must be unchanged, order included. A document such as [1]
        // has no members to keep, so it counts as an empty object.
        Json others = document;
        others.erase("settings");
        Json before = c.document ? Json::parse(c.document) : Json::object();
        if (!before.is_object()) before = Json::object();
        before.erase("settings");
        EXPECT_EQ(others.dump(), before.dump());
    }
}

TEST_F(ConfigFile, SettingsReadBackIgnoresForeignKeys) {
    write_bytes(file(), R"({"settings": {"waNotify": false, "bar": 2}})");
    Json expected = qb::settings_defaults();
    expected["waNotify"] = false;
    EXPECT_EQ(qb::settings_effective().dump(), expected.dump());
}

// Start-up writes the hot-key record back every time; a writer that changes nothing must not
// touch the file (its bytes and its modification time stay).
TEST_F(ConfigFile, WriterThatChangesNothingLeavesTheFileAlone) {
    using Write = std::function<qb::Result<void>()>;
    struct Case {
        const char* name;
        const char* content;
        // Held as a function so that it runs only after the file and its old modification time are
        // in place.
        Write write;
        bool written;
    };
    // Has to list every setting: a missing one would be filled in by the update and count as a
    // change, as the incomplete row shows. The layout differs from what a save produces, so even a
    // rewrite of equal data would alter the bytes.
    const char* const full_record =
        R"({"site": "https://a", "dockWidth": 380, "settings": {"closeToTray": true,
        "clipboardWatch": true, "theme": "system", "autostart": false, "uiScale": "standard",
        "shortcut": "alt+space", "waNotify": true, "closeWithoutTray": "minimize", "downloadAsk": false,
        "searchSite": "baidu", "devTools": false}})";
    // What counts as a change is stricter than numeric equality: 380 stored as a signed integer is
    // the same, but 380.0 is a change, and so is a different member order.
    const Case cases[] = {
        {"hot key already recorded", full_record,
         [] {
             return qb::settings_update(Json{{"shortcut", "alt+space"}});
         },
         false},
        {"same width as a signed integer", full_record,
         [] {
             return qb::config_modify(
                 [](Json& document) { document["dockWidth"] = static_cast<std::int64_t>(380); });
         },
         false},
        {"same site", full_record, [] { return qb::config_write_key("site", "https://a"); }, false},
        {"hot key changed", full_record,
         [] {
             return qb::settings_update(Json{{"shortcut", "ctrl+shift+space"}});
         },
         true},
        {"record incomplete", R"({"settings": {"shortcut": "alt+space"}})",
         [] {
             return qb::settings_update(Json{{"shortcut", "alt+space"}});
         },
         true},
        {"same width as a float", full_record, [] { return qb::config_write_key("dockWidth", 380.0); }, true},
        {"same members in another order", R"({"b": 1, "a": 2})",
         [] {
             return qb::config_modify([](Json& document) { document = Json::parse(R"({"a": 2, "b": 1})"); });
         },
         true},
    };
    // Whole seconds survive file systems with coarse time stamps, and an hour's distance cannot be
    // confused with a write made during the test.
    const auto long_ago =
        std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(file(), c.content);
        // Has to follow write_bytes, which itself sets the time to now.
        fs::last_write_time(file(), long_ago);

        ASSERT_EQ(outcome(c.write()), "ok");

        EXPECT_EQ(read_bytes(file()) != c.content, c.written);
        EXPECT_EQ(fs::last_write_time(file()) != long_ago, c.written);
    }
}

TEST_F(ConfigFile, UnresolvableFolderIsReportedAndReadsAsEmpty) {
    // With both variables gone there is no fallback left. Reads then yield empty data, while the
    // three writers report the failure.
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt), home("HOME", std::nullopt);
    EXPECT_EQ(qb::config_load(), Json::object());
    EXPECT_EQ(qb::settings_effective(), qb::settings_defaults());
    EXPECT_EQ(outcome(qb::config_save(Json::object())), "找不到配置目录");
    EXPECT_EQ(outcome(qb::config_write_key("site", "https://a")), "找不到配置目录");
    EXPECT_EQ(outcome(qb::settings_update(Json::parse(R"({"theme": "dark"})"))), "找不到配置目录");
}

TEST_F(ConfigFile, UncreatableFolderFailsWithTheSystemMessageForTheLog) {
    write_bytes(m_root / "plain-file", "x");
    // The base folder is now a regular file, so creating a folder below it fails with ENOTDIR.
    ScopedEnv config("XDG_CONFIG_HOME", (m_root / "plain-file").string());
    const auto written = qb::config_write_key("site", "https://a");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(qb::failure_line(written.failure()), "设置没能保存 — " + os_message(ENOTDIR));
}

// The failed saves below must leave the previous file byte for byte and no temporary file.
class FailedSave : public ConfigFile {
  protected:
    void SetUp() override {
        // Written on one line, unlike the store's indented output, so a rewrite of the same
        // document would also show up in the byte comparison.
        m_before = R"({"site": "https://keep", "settings": {"theme": "dark"}})";
        write_bytes(file(), m_before);
    }
    void expect_untouched() {
        EXPECT_EQ(read_bytes(file()), m_before);
        EXPECT_EQ(folder_entries(folder()), std::vector<std::string>{"config.json"});
    }
    std::string m_before;
};

TEST_F(FailedSave, WriteFailingHalfwayKeepsThePreviousFile) {
    // A file-size limit makes write() fail part way, as a full disk would (this also works as root).
    Json tabs = Json::object();
    // 200 entries come to several thousand bytes, far above the 512-byte limit set below, so the
    // write is sure to hit it.
    tabs["web"] = Json::array();
    for (int i = 0; i < 200; ++i)
        tabs["web"].push_back({{"url", "https://example.com/" + std::to_string(i)}});

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Once ignored, write()
    // reports EFBIG instead.
    auto* previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // Only the soft limit is lowered, because an unprivileged process could not raise the hard
    // limit again.
    tiny.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const auto error = qb::config_write_key("tabs", tabs);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);

    // Checked after the limit and the handler are restored: a failing ASSERT returns at once, and
    // the limit would otherwise stay on for later tests.
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(qb::failure_line(error.failure()), "设置没能保存 — " + os_message(EFBIG));
    expect_untouched();
}

TEST_F(FailedSave, ReplaceFailingKeepsThePreviousEntry) {
    // The rename onto a non-empty directory fails after the temporary file is complete.
    fs::remove(file());
    // The read that comes first in the key write takes a directory for an empty document, so the
    // call gets as far as the rename.
    fs::create_directories(file() / "occupied");
    const auto error = qb::config_write_key("site", "https://new");
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.failure().text, qb::config_not_saved_text);
    EXPECT_FALSE(error.failure().detail.empty());
    EXPECT_TRUE(fs::is_directory(file() / "occupied"));
    EXPECT_EQ(folder_entries(folder()), std::vector<std::string>{"config.json"});
}

TEST_F(FailedSave, InvalidUtf8IsRefusedWithAnError) {
    const auto error = qb::config_write_key("tabs", Json{{"web", {{{"title", "bad \xff\xfe title"}}}}});
    EXPECT_EQ(outcome(error), qb::config_invalid_text_error);
    expect_untouched();
    // A lone lead byte is an incomplete sequence, whereas the bytes above are never valid in
    // UTF-8. The pair covers both the key writer and the whole-document save.
    EXPECT_EQ(outcome(qb::config_save(Json{{"site", "\xc3"}})), qb::config_invalid_text_error);
    expect_untouched();
}

TEST_F(FailedSave, DocumentsBeyondTheBoundsAreRefused) {
    // Whatever is saved reads back: the save bounds are the read bounds.
    for (const std::size_t size : {qb::config_max_bytes, qb::config_max_bytes + 1}) {
        SCOPED_TRACE(size);
        const Json document = padded_document(size);
        const std::string saved = outcome(qb::config_save(document));
        if (size <= qb::config_max_bytes) {
            ASSERT_EQ(saved, "ok");
            EXPECT_TRUE(qb::config_load() == document);
            // Puts the old content back, since expect_untouched in the next round compares against
            // it.
            write_bytes(file(), m_before);
        } else {
            EXPECT_EQ(saved, qb::config_too_large_error);
            expect_untouched();
        }
    }
    // The value sits under "tabs", and the document around it adds one level. So config_max_depth
    // - 1 is the deepest value that fits, and config_max_depth itself is already refused.
    for (const std::size_t depth : {qb::config_max_depth - 1, qb::config_max_depth, std::size_t{100'000}}) {
        SCOPED_TRACE(depth);
        const std::string saved = outcome(qb::config_write_key("tabs", nested_value(depth))); // one level below the top
        if (depth < qb::config_max_depth) {
            ASSERT_EQ(saved, "ok");
            EXPECT_EQ(qb::config_load()["tabs"].dump(), nested_value(depth).dump());
            write_bytes(file(), m_before);
        } else {
            EXPECT_EQ(saved, qb::config_too_large_error);
            expect_untouched();
        }
    }
}

TEST_F(ConfigFile, StaleTemporariesAreRemovedAndNothingElse) {
    EXPECT_EQ(qb::config_remove_stale_temporaries(), 0u); // no folder yet
    const ScopedLog log(m_root / "state");
    write_bytes(file(), R"({"site": "https://keep"})");
    // The part between config.json. and .tmp can be any text, as "x" shows; it need not look like
    // a token.
    const std::vector<std::string> stale = {"config.json.0123456789abcdef.tmp", "config.json.x.tmp"};
    // Near misses: no middle part, something after .tmp, another file name in front, or a file
    // that was set aside.
    std::vector<std::string> kept = {"config.json",
                                     "config.json.tmp",
                                     "config.json.bad-20261213T101500Z",
                                     "config.json.0123456789abcdef.tmp.old",
                                     "other.json.0123456789abcdef.tmp",
                                     ".window-state.json"};
    for (const auto& name : stale)
        write_bytes(folder() / name, std::string(100'000, 'x'));
    for (const auto& name : kept)
        if (name != "config.json") write_bytes(folder() / name, "x");
    // Its name fits the pattern of a temporary, but it is a directory and therefore has to stay.
    fs::create_directories(folder() / "config.json.folder.tmp"); // not a file a save makes
    kept.push_back("config.json.folder.tmp");

    EXPECT_EQ(qb::config_remove_stale_temporaries(), stale.size());

    auto entries = folder_entries(folder());
    std::sort(entries.begin(), entries.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries, kept);
    // The 2 in the message is the number of names in stale; the two have to change together.
    EXPECT_EQ(occurrences(log.text(), "已删除 2 个残留的临时配置文件"), 1);
    EXPECT_EQ(stored(), Json::parse(R"({"site": "https://keep"})"));
}

TEST_F(ConfigFile, RemovingStaleTemporariesSparesASaveInProgress) {
    ASSERT_EQ(outcome(qb::config_write_key("seed", 0)), "ok");
    constexpr int rounds = 40;
    std::atomic<bool> done{false};
    // Filled by the writer thread alone and read only after join(), so it needs no lock.
    std::vector<std::string> outcomes;
    std::thread writer([&] {
        for (int r = 1; r <= rounds; ++r)
            outcomes.push_back(outcome(qb::config_write_key("seed", r)));
        done = true;
    });
    // Cleans up without pause while saves run. Removing the temporary of a save under way would
    // make that save fail, and its outcome would not be "ok".
    while (!done)
        qb::config_remove_stale_temporaries();
    writer.join();
    EXPECT_EQ(outcomes, std::vector<std::string>(rounds, "ok")); // every save went through
    EXPECT_EQ(stored()["seed"], rounds);
}

TEST_F(ConfigFile, ConcurrentWritersKeepEveryKeyAndReadersNeverSeeAPartialFile) {
    // Must exist before the reader starts, because the reader takes a missing seed as the sign of
    // a partial file.
    ASSERT_EQ(outcome(qb::config_write_key("seed", "present")), "ok");
    constexpr int writers = 6;
    constexpr int rounds = 15;
    std::atomic<bool> done{false};
    std::atomic<int> partial_reads{0};
    std::thread reader([&] {
        while (!done) {
            const Json document = qb::config_load();
            // config_load turns unreadable text into an empty object, so a half-written file would
            // show up here as a missing seed, not as an error.
            if (!document.is_object() || !document.contains("seed")) ++partial_reads;
        }
    });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([w] {
            for (int r = 0; r < rounds; ++r)
                EXPECT_EQ(outcome(qb::config_write_key("writer-" + std::to_string(w), r)), "ok");
        });
    // Changes settings while the others add their own keys, so two different write functions
    // compete for one document.
    threads.emplace_back([] {
        for (int r = 0; r < rounds; ++r)
            EXPECT_EQ(outcome(qb::settings_update(Json{{"shortcut", "ctrl+" + std::to_string(r)}})), "ok");
    });
    for (auto& thread : threads)
        thread.join();
    // Set only once the writers have joined, so the reader keeps loading for as long as writes go
    // on.
    done = true;
    reader.join();

    const Json document = stored();
    EXPECT_EQ(document["seed"], "present");
    // Rounds count from 0, so each key ends at 14. If two writers had read the same old document,
    // the later save would have dropped the other's change, which shows here when it hits a final
    // write.
    for (int w = 0; w < writers; ++w)
        EXPECT_EQ(document["writer-" + std::to_string(w)], rounds - 1) << w;
    EXPECT_EQ(document["settings"]["shortcut"], "ctrl+" + std::to_string(rounds - 1));
    EXPECT_EQ(partial_reads, 0);
    EXPECT_EQ(folder_entries(folder()), std::vector<std::string>{"config.json"});
}

} // namespace
