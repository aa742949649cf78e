/*
 * Tests the two steps that turn a helper process's output into messages. LineSplitter takes chunks
 * cut at any byte, holds an unfinished line until its feed arrives and drops lines over a limit;
 * classify_sidecar_line then sorts each whole line into ready, event, bad text or ignored. The
 * splitter keeps state between calls, so the chunks in a test must be fed in order.
 */
#include "sidecar_protocol.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

TEST(SidecarProtocolTest, LinesAcrossChunks) {
    LineSplitter splitter;
    EXPECT_TRUE(splitter.feed("REA").empty());
    // The held "REA" joins "DY 1" and the carriage return before the feed is removed. The empty
    // line comes through as an empty string, and "EV" waits for the next chunk.
    EXPECT_EQ(splitter.feed("DY 1\r\nEVENT {}\n\nEV"), (std::vector<std::string>{"READY 1", "EVENT {}", ""}));
    EXPECT_EQ(splitter.feed("ENT 1\n"), (std::vector<std::string>{"EVENT 1"}));
    EXPECT_EQ(splitter.feed("a\rb\n"), (std::vector<std::string>{"a\rb"}))
        << "only the carriage return before the feed goes";
}

TEST(SidecarProtocolTest, ClassifiesLines) {
    struct Case {
        std::string line;
        const char* kind;
        // -1 means that the row checks no port; the rows of kind "ready" all give one.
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
        {"READY 1\xFF", "bad"},
        {"EVENT \"\xC0\x80\"", "bad"}, // overlong encoding
        {"\xED\xA0\x80 READY", "bad"}, // a surrogate
        {"\xFF\xFE", "ignored"},       // short lines are skipped before the check
        {"EVENT \"缓存\"", "event"},
    };
    // Ports stop at 65535, and a plus sign or blanks around the number are allowed. "READY 1"
    // followed by a stray byte is "bad" and not "ignored", so broken text is reported ahead of a
    // port that cannot be read.
    for (const auto& c : cases) {
        const SidecarLine got = classify_sidecar_line(c.line);
        // Gives the variant a name so it can be compared with the table; whatever is none of the
        // first three counts as ignored.
        const char* kind = std::holds_alternative<SidecarReady>(got)     ? "ready"
                           : std::holds_alternative<SidecarEvent>(got)   ? "event"
                           : std::holds_alternative<SidecarBadText>(got) ? "bad"
                                                                         : "ignored";
        EXPECT_STREQ(kind, c.kind) << c.line;
        if (c.port >= 0 && std::holds_alternative<SidecarReady>(got))
            EXPECT_EQ(std::get<SidecarReady>(got).port, c.port) << c.line;
    }
}

// A line past the limit is dropped whole and counted once, however it arrives; the lines
// around it come through unchanged.
TEST(SidecarProtocolTest, OverLongLinesAreDroppedOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        std::size_t dropped;
    } cases[] = {
        {"at the limit", {"12345678\n"}, {"12345678"}, 0},
        {"at the limit with a carriage return", {"12345678\r\n"}, {"12345678"}, 0},
        {"one byte over", {"123456789\n", "ok\n"}, {"ok"}, 1},
        {"one byte over, then its feed alone", {"123456789", "\n", "ok\n"}, {"ok"}, 1},
        {"over in one chunk", {"a\n0123456789abcdef\nb\n"}, {"a", "b"}, 1},
        {"over across chunks", {"a\n0123", "4567", "89ab", "cdef", "\r\nb\n"}, {"a", "b"}, 1},
        {"two in a row", {"0123456789\n0123456789\n"}, {}, 2},
        {"a carriage return alone does not end a line", {"12345678\r9\n"}, {}, 1},
    };
    for (const auto& c : cases) {
        // With a limit of 8 bytes, "12345678" fits and "123456789" does not. A carriage return
        // right before the feed is not counted, but one inside the line is, so "12345678\r9" is
        // too long.
        LineSplitter splitter(8);
        std::vector<std::string> lines;
        std::size_t dropped = 0;
        for (const auto& chunk : c.chunks) {
            auto part = splitter.feed(chunk);
            lines.insert(lines.end(), part.begin(), part.end());
            // Taking the count also resets it, so it is added up after each chunk; a line counted
            // again in a later chunk would make the sum too high.
            dropped += splitter.take_dropped();
        }
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(dropped, c.dropped) << c.name;
    }
}

TEST(SidecarProtocolTest, AnEndlessLineIsCountedWhenItPassesTheLimit) {
    LineSplitter splitter(1000);
    // Exactly 1000 bytes are still within the limit, since the line could end here.
    EXPECT_TRUE(splitter.feed(std::string(1000, 'x')).empty());
    EXPECT_EQ(splitter.take_dropped(), 0u);
    EXPECT_TRUE(splitter.feed("xx").empty());
    EXPECT_EQ(splitter.take_dropped(), 1u) << "known before the line ends";
    // About 82 million more bytes of the same line must give neither a line nor a second count.
    for (int i = 0; i < 10'000; ++i)
        EXPECT_TRUE(splitter.feed(std::string(8192, 'x')).empty());
    EXPECT_EQ(splitter.take_dropped(), 0u) << "counted once";
    // "tail" still belongs to the dropped line and goes with it; the splitter starts afresh after
    // that feed.
    EXPECT_EQ(splitter.feed("tail\nREADY 1\n"), (std::vector<std::string>{"READY 1"}));
}

TEST(SidecarProtocolTest, TheDefaultLimit) {
    LineSplitter splitter;
    const std::string longest(sidecar_line_limit, 'e');
    EXPECT_EQ(splitter.feed(longest + "\n").size(), 1u);
    // One byte more than the longest line allowed, in the same splitter, shows that the limit
    // itself is included.
    EXPECT_TRUE(splitter.feed(longest + "e\n").empty());
    EXPECT_EQ(splitter.take_dropped(), 1u);
}

TEST(SidecarProtocolTest, HugeLinesAreHandled) {
    LineSplitter splitter;
    std::string big = "EVENT {\"blob\":\"" + std::string(4 << 20, 'x') + "\"}\n";
    std::vector<std::string> lines;
    // The line is cut into pieces of 8192 bytes; substr shortens the last one to what is left.
    for (std::size_t i = 0; i < big.size(); i += 8192) {
        auto part = splitter.feed(std::string_view(big).substr(i, 8192));
        lines.insert(lines.end(), part.begin(), part.end());
    }
    ASSERT_EQ(lines.size(), 1u);
    const SidecarLine got = classify_sidecar_line(lines[0]);
    ASSERT_TRUE(std::holds_alternative<SidecarEvent>(got));
    // The full 4 << 20 = 4194304 characters must survive both the joining and the JSON parse.
    EXPECT_EQ(std::get<SidecarEvent>(got).value["blob"].get<std::string>().size(), 4u << 20);
}

} // namespace
