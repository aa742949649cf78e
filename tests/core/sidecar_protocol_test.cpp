#include "sidecar_protocol.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

TEST(SidecarProtocolTest, LinesAcrossChunks) {
    LineSplitter splitter;
    EXPECT_TRUE(splitter.feed("REA").empty());
    EXPECT_EQ(splitter.feed("DY 1\r\nEVENT {}\n\nEV"), (std::vector<std::string>{"READY 1", "EVENT {}", ""}));
    EXPECT_EQ(splitter.feed("ENT 1\n"), (std::vector<std::string>{"EVENT 1"}));
    EXPECT_EQ(splitter.feed("a\rb\n"), (std::vector<std::string>{"a\rb"}))
        << "only the carriage return before the feed goes";
}

TEST(SidecarProtocolTest, ClassifiesLines) {
    struct Case {
        std::string line;
        const char* kind;
        int port = -1;
    } cases[] = {
        {"READY 8123", "ready", 8123},
        {"READY 65535", "ready", 65535},
        {"READY +42  ", "ready", 42},
        {"READY  \t 7 ", "ready", 7},
        {"READY 65536", "ignored"},
        {"READY -1", "ignored"},
        {"READY 12a", "ignored"},
        {"READY ", "ignored"},
        {"READY+42", "ignored"},
        {"ready 42", "ignored"},
        {"EVENT {\"notify\":{\"body\":\"x\"}}", "event"},
        {"EVENT [1,2]", "event"},
        {"EVENT {not json", "ignored"},
        {"EVENT", "ignored"},
        {"HELLO world", "ignored"},
        {"READY 1\xFF", "stop"},
        {"EVENT \"\xC0\x80\"", "stop"}, // overlong encoding
        {"\xED\xA0\x80 READY", "stop"}, // a surrogate
        {"\xFF\xFE", "ignored"},        // short lines are skipped before the check
        {"EVENT \"缓存\"", "event"},
    };
    for (const auto& c : cases) {
        const SidecarLine got = classify_sidecar_line(c.line);
        const char* kind = std::holds_alternative<SidecarReady>(got)   ? "ready"
                           : std::holds_alternative<SidecarEvent>(got) ? "event"
                           : std::holds_alternative<SidecarStop>(got)  ? "stop"
                                                                       : "ignored";
        EXPECT_STREQ(kind, c.kind) << c.line;
        if (c.port >= 0 && std::holds_alternative<SidecarReady>(got))
            EXPECT_EQ(std::get<SidecarReady>(got).port, c.port) << c.line;
    }
}

TEST(SidecarProtocolTest, HugeLinesAreHandled) {
    LineSplitter splitter;
    std::string big = "EVENT {\"blob\":\"" + std::string(4 << 20, 'x') + "\"}\n";
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < big.size(); i += 8192) {
        auto part = splitter.feed(std::string_view(big).substr(i, 8192));
        lines.insert(lines.end(), part.begin(), part.end());
    }
    ASSERT_EQ(lines.size(), 1u);
    const SidecarLine got = classify_sidecar_line(lines[0]);
    ASSERT_TRUE(std::holds_alternative<SidecarEvent>(got));
    EXPECT_EQ(std::get<SidecarEvent>(got).value["blob"].get<std::string>().size(), 4u << 20);
}

} // namespace
