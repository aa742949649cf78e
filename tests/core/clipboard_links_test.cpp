// Links in copied texts: where tokens end, what is trimmed, what counts as a link, which
// links are the site's own, and when the watch looks at a text at all.

#include "clipboard_links.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

using Links = std::vector<std::string>;

TEST(ClipboardLinksTest, TokensEndAtWhiteSpaceAndTheEightSeparators) {
    struct Case {
        const char* text;
        Links links;
    } cases[] = {
        // A word, a blank, an address followed by ")" and "。": "。" ends the token, ")" is trimmed.
        {"看看 https://shop.example/item?id=1)。后面", {"https://shop.example/item?id=1"}},
        {"https://a.example，https://b.example。https://c.example、https://d.example；https://e.example",
         {"https://a.example", "https://b.example", "https://c.example", "https://d.example",
          "https://e.example"}},
        {R"(<a href="https://a.example/x">'https://b.example/y'</a>)",
         {"https://a.example/x", "https://b.example/y"}},
        // Tab, line feed, ideographic space, no-break space, narrow no-break space, line separator.
        {"https://a.example\thttps://b.example\nhttps://c.example\u3000https://d.example\u00a0https://"
         "e.example"
         "\u202fhttps://f.example\u2028https://g.example",
         {"https://a.example", "https://b.example", "https://c.example", "https://d.example",
          "https://e.example", "https://f.example", "https://g.example"}},
        // Not separators: full stop, comma and brackets inside a token, other CJK punctuation.
        {"https://a.example/x,y(z)?q=1.2！https://b.example",
         {"https://a.example/x,y(z)?q=1.2！https://b.example"}},
        // Order kept, duplicates kept.
        {"https://b.example https://a.example https://b.example",
         {"https://b.example", "https://a.example", "https://b.example"}},
        // Bytes that are not UTF-8 are no separators and break nothing.
        {"\xff https://a.example/\xe4\xb8 https://b.example \xe3\x80",
         {"https://a.example/\xe4\xb8", "https://b.example"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extract_links(c.text, ""), c.links) << c.text;
}

TEST(ClipboardLinksTest, OnlyWebAddressesWithAHostAreLinks) {
    struct Case {
        const char* text;
        Links links;
    } cases[] = {
        {"https://a.example/x).;,]}>", {"https://a.example/x"}},
        {"http://a.example/(b)", {"http://a.example/(b"}},
        {"www.example.com shop.example/item ftp://files.example/x mailto:x@example.com", {}},
        {"HTTPS://a.example xhttps://a.example", {}},
        // Trimmed down to a bare scheme, or never more than one.
        {"https:// http://). https://.... http://", {}},
        {"https://[::1 https://a.example:99999/", {}},
        {"https://例子.example/路径", {"https://例子.example/路径"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extract_links(c.text, ""), c.links) << c.text;
}

TEST(ClipboardLinksTest, TheSitesOwnLinksAreSkippedByOrigin) {
    struct Case {
        const char* site;
        const char* text;
        Links links;
    } cases[] = {
        {"https://shop.example",
         "https://shop.example/admin https://shop.example https://SHOP.example/a",
         {}},
        {"https://shop.example",
         "https://shop.example.evil.net/x https://shop.example:8443/x http://shop.example/x "
         "https://shop.examplex/",
         {"https://shop.example.evil.net/x", "https://shop.example:8443/x", "http://shop.example/x",
          "https://shop.examplex/"}},
        {"https://shop.example", "https://shop.example:443/a https://user@shop.example/b", {}},
        {"http://127.0.0.1:3000",
         "http://127.0.0.1:3000/admin http://127.0.0.1:30001/",
         {"http://127.0.0.1:30001/"}},
        {"https://shop.example/",
         "https://shop.example/admin https://other.example",
         {"https://other.example"}},
        // A site text that is no address skips nothing.
        {"shop", "https://shop.example/admin", {"https://shop.example/admin"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extract_links(c.text, c.site), c.links) << c.site << " " << c.text;
}

TEST(ClipboardLinksTest, ATextIsLookedAtOnceUntilAnotherComes) {
    ClipboardMemory memory;
    const std::string site = "https://shop.example";
    EXPECT_EQ(take_clipboard_text(memory, "see https://a.example", site), Links{"https://a.example"});
    EXPECT_EQ(take_clipboard_text(memory, "see https://a.example", site), Links{});
    // A text without links still becomes the last one seen.
    EXPECT_EQ(take_clipboard_text(memory, "no links", site), Links{});
    EXPECT_EQ(memory.last_seen, "no links");
    EXPECT_EQ(take_clipboard_text(memory, "see https://a.example", site), Links{"https://a.example"});
    // Only the site's own links: nothing to send.
    EXPECT_EQ(take_clipboard_text(memory, "https://shop.example/admin/x", site), Links{});
}

TEST(ClipboardLinksTest, ATextOverTheLimitIsPassedOverAndNotRemembered) {
    ClipboardMemory memory;
    const std::string link = "https://a.example ";
    EXPECT_EQ(take_clipboard_text(memory, link, ""), Links{"https://a.example"});

    std::string over = link;
    over.resize(clipboard_text_limit + 1, 'x'); // 20,001 bytes
    EXPECT_EQ(take_clipboard_text(memory, over, ""), Links{});
    EXPECT_EQ(memory.last_seen, link);
    EXPECT_EQ(take_clipboard_text(memory, link, ""), Links{}) << "the link text is still the last one seen";

    // Counted in UTF-8 bytes: fewer than 20,000 characters, but more bytes.
    std::string wide = link;
    for (int i = 0; i < 6'661; ++i)
        wide += "链";
    EXPECT_EQ(take_clipboard_text(memory, wide, ""), Links{});

    std::string at_limit = link;
    at_limit.resize(clipboard_text_limit, 'x');
    EXPECT_EQ(take_clipboard_text(memory, at_limit, ""), Links{"https://a.example"});
}

} // namespace
} // namespace qb
