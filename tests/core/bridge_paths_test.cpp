#include "bridge_paths.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(BridgePathsTest, AllowedPrefixesByView) {
    struct Case {
        const char* path;
        bool main;
        bool assistant;
    } cases[] = {
        {"/tasks", true, true},
        {"/tasks/12/cancel", true, true},
        {"/tasks?state=running", true, true},
        {"/tasksx", false, false},
        {"/prospector/report", false, false},
        {"/prospect/list", true, false},
        {"/whatsapp/send", true, false},
        {"/admin", false, false},
        {"tasks", false, false},
        {"/events", true, true},
        {"/excel/export", true, false},
        {"", false, false},
        {"/tasks/a.b/..x", true, true}, // dots inside a name are no dot segment
        {"/tasks?next=/../x", true, true}, // the query is not a path
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bridge_path_allowed(c.path, "main"), c.main) << c.path;
        EXPECT_EQ(bridge_path_allowed(c.path, "assistant"), c.assistant) << c.path;
    }
}

// Paths under an allowed prefix that a client or the sidecar would resolve to another
// operation (the device key, the site's entry, the refused prospector report).
TEST(BridgePathsTest, DotSegmentsAndBackslashesInEverySpellingAreRefused) {
    for (const char* path : {
             "/tasks/../site/disconnect",
             "/tasks/../site/enter",
             "/tasks/./../site/connect",
             "/tasks/%2e%2e/config",
             "/tasks/%2E%2E/config",
             "/tasks/%2e./config",
             "/tasks/.%2E/config",
             "/tasks/..",
             "/tasks/.",
             "/tasks/%2e",
             "/tasks/..?x=1",
             "/tasks/..\\site\\enter",
             "/tasks\\..\\config",
             "/tasks%5c..%5cconfig",
             "/tasks/%5C../config",
             "/tasks/../prospector/report",
         }) {
        EXPECT_FALSE(bridge_path_allowed(path, "main")) << path;
        EXPECT_FALSE(bridge_path_allowed(path, "assistant")) << path;
    }
}

// What the sidecar and URL parsers read into a path before they look for dot segments: an
// encoded slash taken for a separator, tabs and line feeds dropped. The host refuses these
// itself rather than trusting the sidecar to.
TEST(BridgePathsTest, EncodedSlashesAndControlCharactersAreRefused) {
    for (const char* path : {
             "/tasks/%2e%2e%2fconfig",
             "/tasks/..%2Fsite%2Fenter",
             "/tasks%2f..%2fconfig",
             "/tasks/x%2F.%2F..%2Fsite/key",
             "/tasks/.\t./config",
             "/tasks/.\n./site/enter",
             "/tasks/%2e\r%2e/config",
             "/tasks\x01",
             "/tasks?x=\x7f",
         }) {
        EXPECT_FALSE(bridge_path_allowed(path, "main")) << path;
        EXPECT_FALSE(bridge_path_allowed(path, "assistant")) << path;
    }
    // An encoded slash inside a name that is no dot segment still goes through.
    EXPECT_TRUE(bridge_path_allowed("/folders/a%2Fb", "main"));
    EXPECT_TRUE(bridge_path_allowed("/tasks/..x%2fy.", "main"));
}

} // namespace
} // namespace qb
